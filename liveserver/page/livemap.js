// The live map page's script: draws the world outline, then follows the aircraft from the
// server's /events stream (a "trail" event on connect, a "position" event per data block).
// window.vantrelState mirrors what the page shows, for tests and for a look from the console.
(function () {
  'use strict';

  const kFirstFixZoom = 8;  // a region: the outline is Natural Earth's 1:50m
  const kReopenDelayMs = 3000;
  const kFtPerM = 3.28084;

  const state = {
    link: 'connecting',   // connecting, live or reconnecting
    seq: null,            // sequence number of the sample shown
    valid: false,
    latitudeDeg: null,    // where the marker stands
    longitudeDeg: null,
    rotationDeg: null,    // the rotation applied to the marker's image
    trailLength: 0,
    following: true,
    tiles: false,
    shown: {},            // the text of each value shown, by element id
    status: '',
    position: '',
    mapCenter: null,
  };
  window.vantrelState = state;

  const map = L.map('map', {worldCopyJump: true, minZoom: 2, maxZoom: 18, zoomSnap: 0.5});
  map.setView([20, 0], 2);
  map.attributionControl.addAttribution('Outline: Natural Earth');

  // The base map: land and country borders, drawn from the page itself. Each ring or line comes
  // as whole hundredths of a degree, the first point and then steps (world/world-outline.js).
  function decodeLine(steps) {
    const points = [];
    let lon = 0;
    let lat = 0;
    for (let i = 0; i + 1 < steps.length; i += 2) {
      lon += steps[i];
      lat += steps[i + 1];
      points.push([lat / 100, lon / 100]);
    }
    return points;
  }
  const world = JSON.parse(document.getElementById('world-outline').textContent);
  // A canvas draws the outline's many points faster than SVG; the aircraft's layers stay SVG.
  const outlineRenderer = L.canvas({padding: 0.3});
  L.polygon(world.land.map((polygon) => polygon.map(decodeLine)), {
    renderer: outlineRenderer,
    interactive: false,
    color: '#7c8c74', weight: 0.8, fillColor: '#eef0e2', fillOpacity: 1,
  }).addTo(map);
  L.polyline(world.borders.map(decodeLine), {
    renderer: outlineRenderer,
    interactive: false,
    color: '#a3ad97', weight: 0.7, dashArray: '3 3',
  }).addTo(map);

  // Online tiles only when the user asks for them: nothing leaves the machine by default.
  const tileLayer = L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {
    maxZoom: 19,
    attribution: '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors',
  });

  const trail = L.polyline([], {color: '#c62828', weight: 3, opacity: 0.85, interactive: false}).addTo(map);

  const kAircraftSvg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="36" height="36" viewBox="-18 -18 36 36">' +
    '<path d="M0,-16 L2.2,-6 L15,2 L15,5 L2.2,1 L1.6,10 L6,13.5 L6,15.5 L0,14 L-6,15.5 L-6,13.5 L-1.6,10 ' +
    'L-2.2,1 L-15,5 L-15,2 L-2.2,-6 Z" fill="#0d47a1" stroke="#fff" stroke-width="1.2" stroke-linejoin="round"/>' +
    '</svg>';
  const marker = L.marker([0, 0], {
    icon: L.divIcon({className: 'vantrel-aircraft', html: kAircraftSvg, iconSize: [36, 36], iconAnchor: [18, 18]}),
    interactive: false,
    keyboard: false,
  });

  const byId = (id) => document.getElementById(id);
  const followBox = byId('follow');
  const tilesBox = byId('tiles');

  function setText(id, text) {
    byId(id).textContent = text;
    state.shown[id] = text;
  }

  // Degrees and decimal minutes, the way the panel shows them: 47° 31.613′ N.
  function degreesMinutes(value, positive, negative) {
    const magnitude = Math.abs(value);
    let degrees = Math.trunc(magnitude);
    let minutes = (magnitude - degrees) * 60;
    if (Number(minutes.toFixed(3)) >= 60) {
      degrees += 1;
      minutes = 0;
    }
    return `${degrees}\u00b0 ${minutes.toFixed(3)}\u2032 ${value < 0 ? negative : positive}`;
  }

  function setLink(link) {
    state.link = link;
    const element = byId('link');
    element.dataset.state = link;
    element.textContent = link;
  }

  // Whole numbers cut toward zero as the panel cuts them (its knots too), so the two agree.
  function showValues(sample) {
    if (sample.valid) {
      setText('v-latitude', degreesMinutes(sample.latitude_deg, 'N', 'S'));
      setText('v-longitude', degreesMinutes(sample.longitude_deg, 'E', 'W'));
      setText('v-altitude', `${Math.trunc(sample.altitude_ft)} ft`);
      setText('v-heading', `${Math.trunc(sample.heading_deg)}\u00b0`);
      setText('v-ground-altitude', `${Math.trunc(sample.ground_altitude_m * kFtPerM)} ft`);
      setText('v-ground-speed', `${Math.trunc(sample.ground_velocity_kt)} kt`);
    } else {
      for (const id of ['v-latitude', 'v-longitude', 'v-altitude', 'v-heading', 'v-ground-altitude', 'v-ground-speed'])
        setText(id, '\u2014');
    }
    setText('status', sample.status || '');
    setText('position', sample.position || '');
    setText('time', sample.utc ? `${sample.utc.replace('T', ' ').replace('Z', ' UTC')}  \u00b7  block ${sample.seq}` : '');
    state.status = sample.status || '';
    state.position = sample.position || '';
  }

  // Past the antimeridian the trail carries on (181 degrees, not -179), so it is not drawn
  // across the whole world; the marker stands on the trail's end.
  function besideLastPoint(latLngs, latDeg, lonDeg) {
    if (latLngs.length > 0) {
      const previous = latLngs[latLngs.length - 1].lng;
      while (lonDeg - previous > 180) lonDeg -= 360;
      while (lonDeg - previous < -180) lonDeg += 360;
    }
    return L.latLng(latDeg, lonDeg);
  }

  function sameAsLastPoint(latLngs, latLng) {
    return latLngs.length > 0 && latLngs[latLngs.length - 1].equals(latLng, 0);
  }

  function showSample(sample) {
    if (state.seq !== null && sample.seq <= state.seq)
      return;  // an older answer (the first /position.json) after a newer event
    state.seq = sample.seq;
    state.valid = !!sample.valid;
    showValues(sample);
    const icon = marker.getElement();
    if (!sample.valid) {
      if (icon)
        icon.classList.add('stale');
      return;
    }
    const latLng = besideLastPoint(trail.getLatLngs(), sample.latitude_deg, sample.longitude_deg);
    const firstFix = !map.hasLayer(marker);
    marker.setLatLng(latLng);
    if (firstFix)
      marker.addTo(map);
    const element = marker.getElement();
    element.classList.remove('stale');
    element.querySelector('svg').style.transform = `rotate(${sample.heading_deg}deg)`;
    state.latitudeDeg = sample.latitude_deg;
    state.longitudeDeg = sample.longitude_deg;
    state.rotationDeg = sample.heading_deg;
    if (!sameAsLastPoint(trail.getLatLngs(), latLng))
      trail.addLatLng(latLng);
    state.trailLength = trail.getLatLngs().length;
    if (state.following) {
      if (firstFix)
        map.setView(latLng, Math.max(map.getZoom(), kFirstFixZoom), {animate: false});
      else
        map.panTo(latLng, {animate: false});
    }
  }

  // The server keeps a point per block; a parked aircraft's repeats draw nothing, so they go.
  function showTrail(points) {
    const latLngs = [];
    for (const p of points) {
      const latLng = besideLastPoint(latLngs, p[0], p[1]);
      if (!sameAsLastPoint(latLngs, latLng))
        latLngs.push(latLng);
    }
    trail.setLatLngs(latLngs);
    state.trailLength = latLngs.length;
    // A page opened after the flight ended still shows where it went.
    if (state.following && !map.hasLayer(marker) && latLngs.length > 0)
      map.setView(latLngs[latLngs.length - 1], Math.max(map.getZoom(), kFirstFixZoom), {animate: false});
  }

  function parse(event) {
    try {
      return JSON.parse(event.data);
    } catch (error) {
      console.warn('vantrel: unreadable event', event.type, error);
      return null;
    }
  }

  // EventSource reconnects by itself after a dropped stream; it gives up only when the server
  // answers with an error, and then the page opens a new one after a pause.
  function openEvents() {
    const events = new EventSource('/events');
    events.onopen = () => setLink('live');
    events.addEventListener('trail', (event) => {
      const data = parse(event);
      if (data && Array.isArray(data.points)) {
        showTrail(data.points);
        state.seq = null;  // a new stream, maybe of a restarted program: its next block is shown
      }
    });
    events.addEventListener('position', (event) => {
      const sample = parse(event);
      if (sample)
        showSample(sample);
    });
    events.onerror = () => {
      setLink('reconnecting');
      if (events.readyState === EventSource.CLOSED) {
        events.close();
        setTimeout(openEvents, kReopenDelayMs);
      }
    };
  }

  followBox.addEventListener('change', () => {
    state.following = followBox.checked;
    if (state.following && map.hasLayer(marker))
      map.panTo(marker.getLatLng());
  });
  // Dragging the map means looking elsewhere: stop following until the box is ticked again.
  map.on('dragstart', () => {
    followBox.checked = false;
    state.following = false;
  });
  map.on('moveend', () => {
    const center = map.getCenter();
    state.mapCenter = [center.lat, center.lng];
  });
  tilesBox.addEventListener('change', () => {
    state.tiles = tilesBox.checked;
    if (state.tiles)
      tileLayer.addTo(map);
    else
      tileLayer.remove();
  });

  fetch('/position.json', {cache: 'no-store'})
    .then((response) => (response.ok ? response.json() : null))
    .then((sample) => {
      if (sample)
        showSample(sample);
    })
    .catch(() => {});  // the stream below shows the state of the link
  openEvents();
})();
