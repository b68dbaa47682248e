// Assembles the live map page: livemap.html with Leaflet's script and style, the page's own
// script and style and the world outline written into it, so the page needs no other URL.
//   node build-page.js OUT.html LEAFLET_DIR NODE_MODULES_DIR
// The world outline is Natural Earth's 1:110m land and country borders from world-atlas,
// converted from TopoJSON to GeoJSON with topojson-client and rounded to 0.01 degree.
'use strict';
const fs = require('fs');
const path = require('path');

const [outPath, leafletDir, modulesDir] = process.argv.slice(2);
if (!outPath || !leafletDir || !modulesDir) {
  console.error('usage: node build-page.js OUT.html LEAFLET_DIR NODE_MODULES_DIR');
  process.exit(2);
}
const here = __dirname;
const read = (file) => fs.readFileSync(file, 'utf8');
const topojson = require(path.join(modulesDir, 'topojson-client'));

function roundCoordinates(value) {
  if (typeof value === 'number') return Math.round(value * 100) / 100;
  return value.map(roundCoordinates);
}

function worldOutline() {
  const land = JSON.parse(read(path.join(modulesDir, 'world-atlas', 'land-110m.json')));
  const countries = JSON.parse(read(path.join(modulesDir, 'world-atlas', 'countries-110m.json')));
  const landShape = topojson.feature(land, land.objects.land);
  // Only the borders between two countries; the coasts come with the land.
  const borders = topojson.mesh(countries, countries.objects.countries, (a, b) => a !== b);
  const geometryOf = (feature) => ({type: feature.type, coordinates: roundCoordinates(feature.coordinates)});
  const landGeometries = landShape.features.map((f) => geometryOf(f.geometry));
  return {land: {type: 'GeometryCollection', geometries: landGeometries}, borders: geometryOf(borders)};
}

// A script inlined in the page must not close its own element early.
function scriptText(name, text) {
  if (/<\/script|<!--/i.test(text)) {
    console.error(`build-page: ${name} holds "</script" or "<!--" and cannot be inlined`);
    process.exit(1);
  }
  return text.replace(/\n\/\/# sourceMappingURL=\S*\s*$/, '\n');
}

// Leaflet's style names its control images by relative URL; the page has no such URLs, so they
// become data: URIs.
function leafletStyle() {
  return read(path.join(leafletDir, 'leaflet.css'))
    .replace(/url\(images\/([\w.-]+\.png)\)/g, (match, image) => {
      const bytes = fs.readFileSync(path.join(leafletDir, 'images', image));
      return `url(data:image/png;base64,${bytes.toString('base64')})`;
    })
    .replace(/\/\*# sourceMappingURL=\S*\s*\*\/\s*$/, '');
}

const parts = {
  '@LEAFLET_CSS@': leafletStyle(),
  '@PAGE_CSS@': read(path.join(here, 'livemap.css')),
  '@LEAFLET_JS@': scriptText('leaflet.min.js', read(path.join(leafletDir, 'leaflet.min.js'))),
  '@WORLD_JS@': scriptText('world outline', `window.VANTREL_WORLD = ${JSON.stringify(worldOutline())};\n`),
  '@PAGE_JS@': scriptText('livemap.js', read(path.join(here, 'livemap.js'))),
};

let page = read(path.join(here, 'livemap.html'));
for (const [mark, text] of Object.entries(parts)) {
  const slot = `/*${mark}*/`;
  if (!page.includes(slot)) {
    console.error(`build-page: livemap.html has no ${slot}`);
    process.exit(1);
  }
  page = page.replace(slot, () => text);
}
fs.writeFileSync(outPath, page);
