// The live map page's script: draws the world outline, then follows the aircraft from the
// server's /events stream (a "trail" event on connect, a "position" event per data block, a
// "status" event when the data stops, pauses or comes back, a "traffic" event when the aircraft
// around it change). window.vantrelState mirrors what the page
// shows, for tests and for a look from the console.
(function () {
  'use strict';

  const kFirstFixSpanM = 10000;  // the first fix shows about 10 km around the aircraft
  const kReopenDelayMs = 3000;
  const kFtPerM = 3.28084;
  const kKmhPerKt = 1.852;
  const kMPerNm = 1852;
  const kUnitsKey = 'vantrel.units';

  const state = {
    link: 'connecting',   // the stream: connecting, live or reconnecting
    data: 'waiting',      // the data: waiting (no block yet), live, paused or stale
    badge: 'connecting',  // the badge's text
    seq: null,            // sequence number of the sample shown
    valid: false,
    stale: false,
    paused: false,
    flight: null,         // the flight of the sample shown
    ageMs: null,
    latitudeDeg: null,    // where the marker stands
    longitudeDeg: null,
    rotationDeg: null,    // the rotation applied to the marker's image
    rotatedBy: null,      // 'track' or 'heading'
    trackDeg: null,       // the track the server gave with the sample shown
    scale: null,          // the scale bar's two texts
    folded: false,        // the panel is folded away
    units: {height: 'ft', speed: 'kt'},
    trailLength: 0,
    trailLines: 0,        // one line per flight
    following: true,
    tiles: false,
    shown: {},            // the text of each value shown, by element id
    status: '',
    position: '',
    mapCenter: null,
    // The aircraft around: how many, whether shown, and by id what each symbol shows.
    traffic: {count: 0, shown: true, aircraft: {}},
  };
  window.vantrelState = state;

  const map = L.map('map', {worldCopyJump: true, minZoom: 2, maxZoom: 18, zoomSnap: 0.5});
  window.vantrelMap = map;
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

  // The trail over a white halo, so that it stands out at every zoom on outline and tiles alike:
  // a line per flight, so that a restart elsewhere draws no line that was never flown.
  const trailHalo = L.polyline([[]], {color: '#ffffff', weight: 8, opacity: 0.85, interactive: false}).addTo(map);
  const trail = L.polyline([[]], {color: '#c62828', weight: 4, opacity: 0.95, interactive: false}).addTo(map);
  function setTrail(lines) {
    trail.setLatLngs(lines);
    trailHalo.setLatLngs(lines);
    countTrail();
  }
  // The line of the flight under way.
  function currentLine() {
    const lines = trail.getLatLngs();
    return lines[lines.length - 1];
  }
  function addTrailPoint(latLng) {
    trail.addLatLng(latLng, currentLine());
    const haloLines = trailHalo.getLatLngs();
    trailHalo.addLatLng(latLng, haloLines[haloLines.length - 1]);
    countTrail();
  }
  function startTrailLine() {
    if (currentLine().length === 0)
      return;
    setTrail([...trail.getLatLngs(), []]);
  }
  function countTrail() {
    const lines = trail.getLatLngs();
    state.trailLength = lines.reduce((n, line) => n + line.length, 0);
    state.trailLines = lines.filter((line) => line.length > 0).length;
  }

  // A scale bar in metres and in nautical miles, each a round length near 100 pixels.
  const ScaleBar = L.Control.extend({
    // Top left under the zoom buttons: clear of the panel in every layout.
    options: {position: 'topleft', maxWidthPx: 110},
    onAdd(m) {
      const box = L.DomUtil.create('div', 'vantrel-scale');
      this.metric = L.DomUtil.create('div', 'vantrel-scale-metric', box);
      this.nautical = L.DomUtil.create('div', 'vantrel-scale-nautical', box);
      m.on('zoomend moveend resize', this.update, this);
      this.map = m;
      this.update();
      return box;
    },
    onRemove(m) {
      m.off('zoomend moveend resize', this.update, this);
    },
    update() {
      const m = this.map;
      const y = m.getSize().y / 2;
      const metres = m.distance(m.containerPointToLatLng([0, y]), m.containerPointToLatLng([this.options.maxWidthPx, y]));
      const show = (element, length, unitM, text) => {
        element.style.width = `${Math.round(this.options.maxWidthPx * length * unitM / metres)}px`;
        element.textContent = text;
      };
      const m1 = roundDown(metres);
      show(this.metric, m1, 1, m1 >= 1000 ? `${m1 / 1000} km` : `${m1} m`);
      const nm = roundDown(metres / kMPerNm);
      show(this.nautical, nm, kMPerNm, `${nm} NM`);
      state.scale = {metric: this.metric.textContent, nautical: this.nautical.textContent};
    },
  });
  // The largest 1, 2 or 5 times a power of ten not above value.
  function roundDown(value) {
    const power = Math.pow(10, Math.floor(Math.log10(value)));
    const d = value / power;
    return Number(((d >= 5 ? 5 : d >= 2 ? 2 : 1) * power).toPrecision(3));
  }
  new ScaleBar().addTo(map);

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

  // The traffic in panes of its own under the user's aircraft, so that stays on top; a smaller,
  // hollow teal symbol so the two are never confused.
  const kTrafficSvg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="-18 -18 36 36">' +
    '<path d="M0,-16 L2.2,-6 L15,2 L15,5 L2.2,1 L1.6,10 L6,13.5 L6,15.5 L0,14 L-6,15.5 L-6,13.5 L-1.6,10 ' +
    'L-2.2,1 L-15,5 L-15,2 L-2.2,-6 Z" fill="#e0f2f1" stroke="#00695c" stroke-width="2.4" stroke-linejoin="round"/>' +
    '</svg>';
  // Each trail fades out over its last few positions, one kept every 3 s: about half a minute.
  const kTrafficTrailPoints = 10;
  const kTrafficTrailEveryMs = 3000;
  map.createPane('traffic-trails').style.zIndex = 420;
  map.createPane('traffic').style.zIndex = 590;
  const trafficLayer = L.layerGroup().addTo(map);
  const trafficById = new Map();  // id -> {marker, segments, points}

  const byId = (id) => document.getElementById(id);
  const followBox = byId('follow');
  const tilesBox = byId('tiles');
  const panel = byId('panel');
  const foldButton = byId('fold');
  const heightUnit = byId('unit-height');
  const speedUnit = byId('unit-speed');
  let lastSample = null;
  let ageSetAt = 0;       // performance.now() when state.ageMs was last given by the server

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
    showBadge();
  }

  // The badge tells the link first, then the data: waiting for the simulator before the first
  // block, paused while the simulator says so, "no data for N s" once the data stopped (the
  // count goes on between events).
  function showBadge() {
    let kind = state.link;
    let text = state.link;
    if (state.link === 'live') {
      if (state.data === 'waiting') {
        kind = 'waiting';
        text = 'waiting for the simulator';
      } else if (state.data === 'stale') {
        kind = 'stale';
        const ageMs = (state.ageMs || 0) + (performance.now() - ageSetAt);
        text = `no data for ${Math.floor(ageMs / 1000)} s`;
      } else if (state.data === 'paused') {
        kind = 'paused';
        text = 'paused in the simulator';
      }
    }
    const element = byId('link');
    element.dataset.state = kind;
    element.textContent = text;
    state.badge = text;
  }
  setInterval(showBadge, 1000);

  // What the server says of the data: no block yet, live, paused in the simulator (the values
  // are current and stay as they are), or stopped (stale after five seconds, or at once when the
  // panel shows no data: the marker and values stay, greyed).
  function showDataState(info) {
    state.valid = !!info.valid;
    state.stale = !!info.stale;
    state.paused = !!info.paused;
    state.ageMs = info.age_ms;
    ageSetAt = performance.now();
    state.data = !info.seq ? 'waiting' : !info.valid || info.stale ? 'stale' : info.paused ? 'paused' : 'live';
    const stopped = state.data === 'stale';
    panel.classList.toggle('stale', stopped);
    const icon = marker.getElement();
    if (icon)
      icon.classList.toggle('stale', stopped);
    showBadge();
  }

  function loadUnits() {
    try {
      const saved = JSON.parse(localStorage.getItem(kUnitsKey) || '{}');
      if (saved.height === 'm' || saved.height === 'ft')
        state.units.height = saved.height;
      if (saved.speed === 'kmh' || saved.speed === 'kt')
        state.units.speed = saved.speed;
    } catch (error) {
      // No storage (a private window): the defaults.
    }
    heightUnit.value = state.units.height;
    speedUnit.value = state.units.speed;
  }

  function saveUnits() {
    state.units = {height: heightUnit.value, speed: speedUnit.value};
    try {
      localStorage.setItem(kUnitsKey, JSON.stringify(state.units));
    } catch (error) {
      // Kept for this page only.
    }
    if (lastSample)
      showValues(lastSample);
  }

  // Feet as the panel cuts them, or metres.
  function height(ft) {
    return state.units.height === 'm' ? `${Math.trunc(ft / kFtPerM)} m` : `${Math.trunc(ft)} ft`;
  }

  // The server's figure, over the flight's blocks of the last 10 s: right from the first block
  // a page shows, however recently it was opened.
  function verticalSpeed(ftPerMin) {
    if (typeof ftPerMin !== 'number')
      return '\u2014';
    if (state.units.height === 'm')
      return `${(ftPerMin / kFtPerM / 60).toFixed(1)} m/s`;
    return `${Math.round(ftPerMin / 10) * 10} ft/min`;
  }

  // Whole numbers cut toward zero as the panel cuts them (its knots too), so the two agree.
  // After the data stopped the last position's values stay, greyed.
  function showValues(sample) {
    if (sample.seq > 0 && sample.latitude_deg !== null) {
      lastSample = sample;
      const groundFt = sample.ground_altitude_m * kFtPerM;
      setText('v-latitude', degreesMinutes(sample.latitude_deg, 'N', 'S'));
      setText('v-longitude', degreesMinutes(sample.longitude_deg, 'E', 'W'));
      setText('v-altitude', height(sample.altitude_ft));
      setText('v-height', height(sample.altitude_ft - groundFt));
      setText('v-vertical-speed', verticalSpeed(sample.vertical_speed_fpm));
      setText('v-heading', `${Math.trunc(sample.heading_deg)}\u00b0`);
      setText('v-track', sample.track_deg === null ? '\u2014' : `${Math.round(sample.track_deg) % 360}\u00b0`);
      setText('v-ground-altitude', height(groundFt));
      setText('v-ground-speed', state.units.speed === 'kmh'
        ? `${Math.trunc(sample.ground_velocity_kt * kKmhPerKt)} km/h` : `${Math.trunc(sample.ground_velocity_kt)} kt`);
    } else {
      for (const id of ['v-latitude', 'v-longitude', 'v-altitude', 'v-height', 'v-vertical-speed', 'v-heading',
        'v-track', 'v-ground-altitude', 'v-ground-speed'])
        setText(id, '\u2014');
    }
    setText('status', sample.status || '');
    setText('position', sample.position || '');
    // To the second: the line stays one line (the milliseconds are in its title).
    const time = byId('time');
    time.title = sample.utc ? sample.utc : '';
    setText('time', sample.utc ? `${sample.utc.slice(0, 19).replace('T', ' ')} UTC \u00b7 block ${sample.seq}` : '');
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

  // The first fix: about 10 km around the aircraft.
  function firstFixView(latLng) {
    map.fitBounds(latLng.toBounds(kFirstFixSpanM), {animate: false});
    map.setView(latLng, map.getZoom(), {animate: false});
  }

  function showSample(sample) {
    if (state.seq !== null && sample.seq < state.seq)
      return;  // an older answer (the first /position.json) after a newer event
    if (state.seq !== null && sample.seq === state.seq) {
      showDataState(sample);  // the same block, told again: only its state may have changed
      return;
    }
    state.seq = sample.seq;
    showValues(sample);
    // The last block's position stays on the map once the data stops (valid false: the panel
    // shows zeros, but the block is still the last one received).
    if (!(sample.seq > 0) || sample.latitude_deg === null) {
      showDataState(sample);
      return;
    }
    // A new flight (a restart, a reset) begins a line of its own.
    if (state.flight !== null && sample.flight !== state.flight)
      startTrailLine();
    state.flight = sample.flight;
    const latLng = besideLastPoint(currentLine(), sample.latitude_deg, sample.longitude_deg);
    const firstFix = !map.hasLayer(marker);
    marker.setLatLng(latLng);
    if (firstFix)
      marker.addTo(map);
    // The symbol points the way the aircraft moves over the (true-north) map; without a track
    // (slow, or one position) the way its compass says it points.
    const byTrack = sample.track_deg !== null;
    const rotation = byTrack ? sample.track_deg : sample.heading_deg;
    marker.getElement().querySelector('svg').style.transform = `rotate(${rotation}deg)`;
    state.latitudeDeg = sample.latitude_deg;
    state.longitudeDeg = sample.longitude_deg;
    state.rotationDeg = rotation;
    state.rotatedBy = byTrack ? 'track' : 'heading';
    state.trackDeg = sample.track_deg;
    if (!sameAsLastPoint(currentLine(), latLng))
      addTrailPoint(latLng);
    showDataState(sample);
    if (state.following) {
      if (firstFix)
        firstFixView(latLng);
      else
        map.panTo(latLng, {animate: false});
    }
  }

  // The server keeps a point per block, and a null between two flights; a parked aircraft's
  // repeats draw nothing, so they go.
  function showTrail(points) {
    const lines = [[]];
    for (const p of points) {
      if (p === null) {
        if (lines[lines.length - 1].length > 0)
          lines.push([]);
        continue;
      }
      const latLngs = lines[lines.length - 1];
      const latLng = besideLastPoint(latLngs, p[0], p[1]);
      if (!sameAsLastPoint(latLngs, latLng))
        latLngs.push(latLng);
    }
    setTrail(lines);
    state.flight = null;  // the trail ends with the flight under way: its next block goes on it
    // A page opened after the flight ended still shows where it went.
    const last = lines[lines.length - 1];
    if (state.following && !map.hasLayer(marker) && last.length > 0)
      firstFixView(last[last.length - 1]);
  }

  // The label's altitude: in the chosen unit, and how far above (+) or below (-) the user's.
  function trafficLabel(aircraft) {
    let text = `${aircraft.callsign} ${height(aircraft.altitude_ft)}`;
    if (lastSample && lastSample.seq > 0 && lastSample.altitude_ft !== null) {
      const diffFt = aircraft.altitude_ft - lastSample.altitude_ft;
      const diff = state.units.height === 'm' ? Math.trunc(diffFt / kFtPerM) : Math.trunc(diffFt);
      text += ` ${diff >= 0 ? '+' : '\u2212'}${Math.abs(diff)}`;
    }
    return text;
  }

  // The kept points, faded from the oldest, and the newest of them joined to where the aircraft is.
  function fadeTrail(entry) {
    for (const segment of entry.segments)
      trafficLayer.removeLayer(segment);
    entry.segments = [];
    const n = entry.points.length;
    for (let i = 1; i < n; ++i) {
      const segment = L.polyline([entry.points[i - 1], entry.points[i]], {
        color: '#00897b', weight: 2, opacity: 0.9 * i / n, interactive: false, pane: 'traffic-trails',
      });
      entry.segments.push(segment);
      trafficLayer.addLayer(segment);
    }
  }

  function showTraffic(list) {
    const seen = new Set();
    const shown = {};
    for (const aircraft of list.aircraft) {
      seen.add(aircraft.id);
      const latLng = L.latLng(aircraft.latitude_deg, aircraft.longitude_deg);
      let entry = trafficById.get(aircraft.id);
      if (!entry) {
        const symbol = L.marker(latLng, {
          icon: L.divIcon({className: 'vantrel-traffic', iconSize: [24, 24], iconAnchor: [12, 12],
                           html: kTrafficSvg + '<span class="label"></span>'}),
          interactive: false, keyboard: false, pane: 'traffic',
        });
        const head = L.polyline([], {color: '#00897b', weight: 2, opacity: 0.9, interactive: false,
                                     pane: 'traffic-trails'});
        entry = {marker: symbol, segments: [], points: [], head, keptAt: 0};
        trafficById.set(aircraft.id, entry);
        trafficLayer.addLayer(symbol);
        trafficLayer.addLayer(head);
      }
      entry.marker.setLatLng(latLng);
      const now = performance.now();
      if (entry.points.length === 0 || now - entry.keptAt >= kTrafficTrailEveryMs) {
        entry.points.push(latLng);
        entry.keptAt = now;
        if (entry.points.length > kTrafficTrailPoints)
          entry.points.shift();
        fadeTrail(entry);
      }
      entry.head.setLatLngs([entry.points[entry.points.length - 1], latLng]);
      const element = entry.marker.getElement();
      const label = trafficLabel(aircraft);
      if (element) {
        element.querySelector('svg').style.transform = `rotate(${aircraft.heading_deg}deg)`;
        element.querySelector('.label').textContent = label;  // text, never markup
      }
      shown[aircraft.id] = {callsign: aircraft.callsign, rotationDeg: aircraft.heading_deg, label};
    }
    for (const [id, entry] of trafficById) {
      if (seen.has(id))
        continue;
      trafficLayer.removeLayer(entry.marker);
      trafficLayer.removeLayer(entry.head);
      for (const segment of entry.segments)
        trafficLayer.removeLayer(segment);
      trafficById.delete(id);
    }
    state.traffic.count = list.aircraft.length;
    state.traffic.aircraft = shown;
    setText('traffic-count', String(list.aircraft.length));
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
        if (data.points.length === 0) {
          // A session without a position yet: nothing of an earlier one stays on the map.
          marker.remove();
          lastSample = null;
          showValues({seq: 0});
          showDataState({seq: 0});
        }
      }
    });
    events.addEventListener('position', (event) => {
      const sample = parse(event);
      if (sample)
        showSample(sample);
    });
    events.addEventListener('traffic', (event) => {
      const list = parse(event);
      if (list && Array.isArray(list.aircraft))
        showTraffic(list);
    });
    events.addEventListener('status', (event) => {
      const info = parse(event);
      if (info && (state.seq === null || info.seq >= state.seq))
        showDataState(info);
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
  const trafficBox = byId('traffic');
  trafficBox.addEventListener('change', () => {
    state.traffic.shown = trafficBox.checked;
    if (state.traffic.shown)
      trafficLayer.addTo(map);
    else
      trafficLayer.remove();
  });
  heightUnit.addEventListener('change', saveUnits);
  speedUnit.addEventListener('change', saveUnits);
  foldButton.addEventListener('click', () => {
    const folded = panel.classList.toggle('folded');
    foldButton.setAttribute('aria-expanded', folded ? 'false' : 'true');
    foldButton.title = folded ? 'Show the panel' : 'Fold the panel away';
    state.folded = folded;
  });
  state.folded = false;
  loadUnits();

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
