// Converts world-atlas's TopoJSON into the world outline the live map page embeds
// (world-outline.json beside this file). Run by regenerate.sh; the build itself never runs it.
//   node world-outline.js OUT.json NODE_MODULES_DIR
// The outline is Natural Earth's 1:50m land and country borders from world-atlas, converted from
// TopoJSON with topojson-client and rounded to 0.01 degree (about 1 km).
'use strict';
const fs = require('fs');
const path = require('path');

const [outPath, modulesArg] = process.argv.slice(2);
if (!outPath || !modulesArg) {
  console.error('usage: node world-outline.js OUT.json NODE_MODULES_DIR');
  process.exit(2);
}
const modulesDir = path.resolve(modulesArg);
const read = (file) => fs.readFileSync(file, 'utf8');
const topojson = require(path.join(modulesDir, 'topojson-client'));

// Natural Earth cuts shapes at the antimeridian, so a line through it jumps from 180 to -180
// and Leaflet draws that jump across the world. Carrying on past 180 instead draws it where it
// is. A ring around the pole (Antarctica) does not close when carried on and stays as it was.
function unwrap(points) {
  const out = [points[0]];
  for (let i = 1; i < points.length; ++i) {
    let lon = points[i][0];
    const previous = out[i - 1][0];
    while (lon - previous > 180) lon -= 360;
    while (lon - previous < -180) lon += 360;
    out.push([lon, points[i][1]]);
  }
  return out;
}

// Then the whole line moves by whole turns so that its middle lies between -180 and 180.
function unwrapLine(points) {
  const out = unwrap(points);
  const lons = out.map((p) => p[0]);
  const turns = Math.round((Math.min(...lons) + Math.max(...lons)) / 2 / 360);
  return turns === 0 ? out : out.map(([lon, lat]) => [lon - 360 * turns, lat]);
}

function unwrapRing(ring) {
  const out = unwrapLine(ring);
  return out[out.length - 1][0] === out[0][0] ? out : ring;
}

// A line as whole hundredths of a degree, its first point and then the steps to each next one:
// [lon0, lat0, dLon1, dLat1, ...], a point that rounds onto the one before dropped. About half the
// size of GeoJSON; the page turns it back into points.
function encodeLine(points) {
  const out = [];
  let lon = 0;
  let lat = 0;
  for (const [pointLon, pointLat] of points) {
    const x = Math.round(pointLon * 100);
    const y = Math.round(pointLat * 100);
    if (out.length > 0 && x === lon && y === lat)
      continue;
    out.push(x - lon, y - lat);
    lon = x;
    lat = y;
  }
  return out;
}

// {land: [polygon: [ring, ...], ...], borders: [line, ...]}, every ring and line encoded.
function worldOutline() {
  const land = JSON.parse(read(path.join(modulesDir, 'world-atlas', 'land-50m.json')));
  const countries = JSON.parse(read(path.join(modulesDir, 'world-atlas', 'countries-50m.json')));
  const polygons = [];
  for (const feature of topojson.feature(land, land.objects.land).features) {
    const geometry = feature.geometry;
    const list = geometry.type === 'Polygon' ? [geometry.coordinates] : geometry.coordinates;
    for (const polygon of list)
      polygons.push(polygon.map((ring) => encodeLine(unwrapRing(ring))));
  }
  // Only the borders between two countries; the coasts come with the land.
  const borders = topojson.mesh(countries, countries.objects.countries, (a, b) => a !== b);
  const lines = borders.coordinates.map((line) => encodeLine(unwrapLine(line)));
  return {land: polygons, borders: lines};
}

// Data, not code: the page reads it with JSON.parse, faster than the script parser would read a
// literal. One line and no newline at the end, as the page has always embedded it.
fs.writeFileSync(outPath, JSON.stringify(worldOutline()));
