#!/usr/bin/python3
"""The live map page in a real browser: headless Chromium, driven through Selenium, against
vantrel serving a replayed flight. The page must load without a console error and without a
request to any address but the program's; before the first block it must wait for the simulator
(and the server have no position); its marker must stand on each replayed row, turned to the
course flown (the track, within a degree of the bearing between the rows) and to the compass
heading only while there is no track; its trail must grow; the values it shows must be those of
the panel's position line (the console panel's standard output); following and the tile layer
must obey their boxes; when the replay ends the page must say "no data" and grey the aircraft
where it was; the units chosen must hold across a reload; the page must take up the stream again
by itself when the program comes back, and go live with its data; and on a phone, upright and
on its side, the open panel must cover at most 40% of the screen and fold away. Served by a small
fixture instead, data still valid but 6 s old must read "no data" and be greyed as well.

With --flightgear instead of --replay, the program listens for FlightGear and the test sends its
packets: while they say FlightGear is paused the badge must say so, with the aircraft and values
kept and not greyed; a restart elsewhere must draw a second line, not one joining the flights,
and a page opened afterwards must draw the two lines too.

  livemap_browser_test.py --vantrel EXE --replay FILE.csv --screenshot OUT.png [--phone-screenshot OUT.png]
                          [--launcher COMMAND]
  livemap_browser_test.py --vantrel EXE --flightgear [--launcher COMMAND]

COMMAND (split as a shell would) starts EXE, e.g. "sh cmake/wine-run.sh PREFIX win64" for the
Windows program under Wine.

Runs Debian's python3 (python3-selenium), chromium and chromium-driver; exits non-zero on the
first failed check, naming it.
"""
import argparse
import csv
import http.server
import json
import math
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
from free_port import free_port  # noqa: E402

FPS_PER_KT = 6077 / 3600  # the panel's nautical mile is 6077 ft
DEG_TOLERANCE = 1e-4  # the panel keeps minutes as float


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def read_rows(path):
    with open(path, newline='') as f:
        lines = [line for line in f if not line.lstrip().startswith('#')]
    return [{k: float(v) for k, v in row.items()} for row in csv.DictReader(lines)]




class Program:
    """vantrel with the console panel: commands go to its standard input, and every line it
    prints is kept."""

    def __init__(self, exe, replay=None, port=None, launcher=(), sim=None):
        self.port = port or free_port()
        self.lines = []
        self.lock = threading.Lock()
        self.work_dir = tempfile.mkdtemp(prefix='vantrel-livemap-')
        exe = os.path.abspath(exe)  # it runs in a folder of its own
        sim = sim or f'replay:{os.path.abspath(replay)}'
        self.process = subprocess.Popen(
            [*launcher, exe, '--headless', '--clock', 'real', '--serve', f'127.0.0.1:{self.port}', '--sim', sim],
            cwd=self.work_dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stderr = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.stderr), daemon=True).start()
        self.url = f'http://127.0.0.1:{self.port}/'

    def _read(self, stream, into):
        for line in stream:
            with self.lock:
                into.append(line.rstrip('\n'))

    def send(self, *commands):
        self.process.stdin.write(''.join(c + '\n' for c in commands))
        self.process.stdin.flush()

    def printed(self, prefix):
        with self.lock:
            return [line[len(prefix):] for line in self.lines if line.startswith(prefix)]

    def wait_until_serving(self, timeout_s=15):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            check(self.process.poll() is None,
                  f'vantrel exited with {self.process.returncode}: {" | ".join(self.stderr)}')
            try:
                with urllib.request.urlopen(self.url + 'position.json', timeout=1) as answer:
                    if answer.status == 200:
                        return
            except OSError:
                time.sleep(0.1)
        raise Failure('vantrel did not start serving')

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()  # the end of input closes the panel
                self.process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.work_dir, ignore_errors=True)


def start_browser(user_data_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    arguments = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', f'--user-data-dir={user_data_dir}',
                 '--window-size=1200,800',
                 # Anything but loopback goes to a proxy that is not there: a request the page
                 # should not make shows in the log below and fails without leaving the machine.
                 '--proxy-server=127.0.0.1:9']
    if os.geteuid() == 0:
        arguments.append('--no-sandbox')
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL', 'performance': 'ALL'})
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'),
                              options=options)
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                           {'width': 1200, 'height': 760, 'deviceScaleFactor': 1, 'mobile': False})
    return driver


# What the page shows, read in one turn of its event loop: the test hook, and from the DOM the
# rotation of the marker's image and where the marker and the map stand on the screen.
READ_PAGE = """
const state = window.vantrelState;
if (!state) return null;
const icon = document.querySelector('.vantrel-aircraft');
const svg = icon && icon.querySelector('svg');
const mapBox = document.getElementById('map').getBoundingClientRect();
const iconBox = icon ? icon.getBoundingClientRect() : null;
const path = document.querySelector('.leaflet-overlay-pane path[stroke="#c62828"]');
return {
  state: JSON.parse(JSON.stringify(state)),
  transform: svg ? svg.style.transform : null,
  markerDx: iconBox ? (iconBox.left + iconBox.width / 2) - (mapBox.left + mapBox.width / 2) : null,
  markerDy: iconBox ? (iconBox.top + iconBox.height / 2) - (mapBox.top + mapBox.height / 2) : null,
  trailPath: path ? path.getAttribute('d') : null,
};
"""


def greyed_now(driver):
    return driver.execute_script('const i = document.querySelector(".vantrel-aircraft");'
                                 'return !!i && i.classList.contains("stale");')


def read_page(driver):
    return driver.execute_script(READ_PAGE)


def bearing_deg(a, b):
    """Initial great-circle bearing from row a to row b, degrees from true north."""
    p1, p2 = math.radians(a['latitude_deg']), math.radians(b['latitude_deg'])
    dl = math.radians(b['longitude_deg'] - a['longitude_deg'])
    y = math.sin(dl) * math.cos(p2)
    x = math.cos(p1) * math.sin(p2) - math.sin(p1) * math.cos(p2) * math.cos(dl)
    return math.degrees(math.atan2(y, x)) % 360


def angle_apart(a, b):
    return abs((a - b + 180) % 360 - 180)


def fetch(url):
    """(status, headers, body) of a GET, whatever the status."""
    try:
        with urllib.request.urlopen(url, timeout=5) as answer:
            return answer.status, answer.headers, answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read().decode()


# The panel's share of the screen, and whether its values are visible.
PANEL_SHARE = """
const box = document.getElementById('panel').getBoundingClientRect();
const values = document.getElementById('values');
return {share: (box.width * box.height) / (window.innerWidth * window.innerHeight),
        valuesShown: values.offsetParent !== null && values.getBoundingClientRect().height > 0,
        bottom: box.bottom, right: box.right, width: window.innerWidth, height: window.innerHeight};
"""


def row_index(rows, state):
    for i, row in enumerate(rows):
        if (abs(row['latitude_deg'] - state['latitudeDeg']) < DEG_TOLERANCE and
                abs(row['longitude_deg'] - state['longitudeDeg']) < DEG_TOLERANCE):
            return i
    return None


def degrees_from_shown(text):
    """'51° 6.000′ N' -> 51.1"""
    m = re.fullmatch(r'(\d+)\u00b0 (\d+\.\d{3})\u2032 ([NSEW])', text)
    check(m, f'shown coordinate {text!r} has the wrong form')
    value = int(m.group(1)) + float(m.group(2)) / 60
    return -value if m.group(3) in 'SW' else value


def degrees_from_line(degrees, minutes):
    # The panel writes the minutes with the coordinate's sign: "-122 -17.954".
    return int(degrees) + float(minutes) / 60


POSITION_LINE = re.compile(r' Lat = (-?\d+) (-?[\d.]+) \t Lon = (-?\d+) (-?[\d.]+) \t Alt = (-?\d+) \t GA = (-?\d+) '
                           r'\t Head = (\d+)  \t Timer = \d+ ms \t spd = ([\d.]+) ft/s')


def check_values_match_line(shown, line):
    m = POSITION_LINE.match(line)
    check(m, f'position line {line!r} has the wrong form')
    lat, lon = degrees_from_line(m.group(1), m.group(2)), degrees_from_line(m.group(3), m.group(4))
    check(abs(degrees_from_shown(shown['v-latitude']) - lat) < 0.0011 / 60,
          f'latitude shown {shown["v-latitude"]!r}, position line {lat}')
    check(abs(degrees_from_shown(shown['v-longitude']) - lon) < 0.0011 / 60,
          f'longitude shown {shown["v-longitude"]!r}, position line {lon}')
    check(shown['v-altitude'] == f'{int(m.group(5))} ft', f'altitude shown {shown["v-altitude"]!r}, line {m.group(5)}')
    check(shown['v-heading'] == f'{int(m.group(7))}\u00b0', f'heading shown {shown["v-heading"]!r}, line {m.group(7)}')
    check(shown['v-ground-altitude'] == f'{int(m.group(6))} ft',
          f'ground altitude shown {shown["v-ground-altitude"]!r}, line {m.group(6)}')
    speed_kt = int(shown['v-ground-speed'].removesuffix(' kt'))
    check(abs(speed_kt * FPS_PER_KT - float(m.group(8))) <= 0.006,
          f'ground speed shown {shown["v-ground-speed"]!r}, line {m.group(8)} ft/s')


def outside_requests(performance_log, port):
    """Every URL the browser asked for that is not the program's (data:, chrome: and the like
    never leave the browser)."""
    local = (f'http://127.0.0.1:{port}/',)
    urls = set()
    for entry in performance_log:
        message = json.loads(entry['message'])['message']
        if message['method'] == 'Network.requestWillBeSent':
            urls.add(message['params']['request']['url'])
        elif message['method'] == 'Network.webSocketCreated':
            urls.add(message['params']['url'])
    return sorted(u for u in urls if re.match(r'(https?|wss?|ftp):', u) and not u.startswith(local))


def wait_for(driver, what, condition, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        page = read_page(driver)
        if page and condition(page):
            return page
        time.sleep(0.05)
    raise Failure(f'timed out waiting for {what}; the page shows {json.dumps(read_page(driver))}')


# A block the server still calls valid (the panel shows data) but that arrived 6 s ago: stale.
VALID_BUT_STALE = {'seq': 7, 'time_ms': 7000, 'utc': '2026-12-21T12:00:07.000Z', 'valid': True, 'age_ms': 6000,
                   'stale': True, 'latitude_deg': 50.84, 'longitude_deg': 1.24, 'altitude_ft': 2600, 'heading_deg': 215,
                   'track_deg': 214, 'ground_altitude_m': 0, 'ground_velocity_kt': 152,
                   'status': 'Object data received', 'position': 'Lat = 50 50.400'}


def check_valid_but_stale_data(driver, page_html):
    """The page served by a fixture of a few lines whose data is valid but 6 s old: the badge must
    say "no data", the values and marker greyed, as for data that stopped altogether."""
    body = json.dumps(VALID_BUT_STALE)

    class Fixture(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, content_type, text):
            data = text.encode()
            self.send_response(200)
            self.send_header('Content-Type', content_type)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            if self.path == '/':
                self.answer('text/html; charset=utf-8', page_html)
            elif self.path.startswith('/position.json'):
                self.answer('application/json', body)
            elif self.path == '/events':
                self.send_response(200)
                self.send_header('Content-Type', 'text/event-stream')
                self.end_headers()
                self.wfile.write(f'event: trail\ndata: {{"points":[[50.84,1.24]]}}\n\n'
                                 f'event: position\nid: 7\ndata: {body}\n\n'.encode())
                self.wfile.flush()
                time.sleep(20)  # the stream stays open while the page is looked at
            else:
                self.send_error(404)

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Fixture)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        driver.get(f'http://127.0.0.1:{server.server_address[1]}/')
        page = wait_for(driver, 'the badge to say no data for valid but old data',
                        lambda p: p['state']['link'] == 'live' and p['state'].get('seq') == 7, 10)
        check(page['state']['badge'].startswith('no data'), f'valid data 6 s old: the badge reads {page["state"]["badge"]!r}')
        greyed = driver.execute_script(
            'return [document.querySelector(".vantrel-aircraft").classList.contains("stale"),'
            '        document.getElementById("panel").classList.contains("stale")]')
        check(greyed == [True, True], f'valid data 6 s old: marker and values greyed: {greyed}')
    finally:
        server.shutdown()


def run(args):
    rows = read_rows(args.replay)
    check(len(rows) >= 5, 'the replay needs five rows or more')
    launcher = shlex.split(args.launcher)
    program = Program(args.vantrel, args.replay, launcher=launcher)
    user_data_dir = tempfile.mkdtemp(prefix='vantrel-chromium-')
    driver = None
    try:
        program.wait_until_serving()
        driver = start_browser(user_data_dir)
        # Before the first block: no position anywhere, and the page says what it waits for.
        status, _, body = fetch(program.url + 'position.json')
        before = json.loads(body)
        check(status == 200 and before['valid'] is False and before['utc'] is None and before['latitude_deg'] is None,
              f'before the first block /position.json says {body}')
        status, headers, _ = fetch(program.url + 'live.kml')
        check(status == 503 and headers.get('Retry-After') == '1',
              f'before the first block /live.kml answers {status}, Retry-After {headers.get("Retry-After")!r}')
        driver.get(program.url)
        wait_for(driver, 'the event stream', lambda p: p['state']['link'] == 'live', 15)
        wait_for(driver, 'the page to wait for the simulator',
                 lambda p: p['state']['badge'] == 'waiting for the simulator', 5)
        for label in ('Heading (compass)', 'Track (true)'):
            check(label in driver.find_element(By.ID, 'values').text, f'the panel has no {label!r}')
        check(not driver.find_element(By.ID, 'tiles').is_selected(), 'the tile layer is on by default')
        check(driver.find_element(By.ID, 'follow').is_selected(), 'following is off by default')

        # The flight starts when the panel polls; the page, already open, sees it from its first row.
        program.send('loop')
        seen = []        # row indexes, in the order the page showed them
        snapshots = []
        last_seq = None
        follow_off_at = 2   # rows shown while following, then without, then following again
        follow_on_at = 4
        center_when_off = None
        deadline = time.monotonic() + 30
        while len(seen) < len(rows):
            check(time.monotonic() < deadline, f'the page showed rows {seen} of {len(rows)} in 30 s')
            page = read_page(driver)
            state = page['state']
            if state['seq'] is None or state['seq'] == last_seq or not state['valid']:
                time.sleep(0.05)
                continue
            last_seq = state['seq']
            index = row_index(rows, state)
            check(index is not None, f'the marker stands at {state["latitudeDeg"]}, {state["longitudeDeg"]}, '
                                     'which is no replayed row')
            if seen:
                check(index >= seen[-1], f'the marker went back from row {seen[-1]} to row {index}')
            row = rows[index]
            m = re.fullmatch(r'rotate\(([-\d.]+)deg\)', page['transform'] or '')
            check(m, f'row {index}: the marker is turned by {page["transform"]!r}')
            if index == 0:
                # One position: no track yet, so the compass heading turns the symbol.
                check(state['trackDeg'] is None and abs(float(m.group(1)) - row['heading_deg']) < 1e-6,
                      f'row 0: turned by {m.group(1)}, track {state["trackDeg"]}, heading {row["heading_deg"]}')
            else:
                course = bearing_deg(rows[index - 1], row)
                check(state['trackDeg'] is not None and angle_apart(state['trackDeg'], course) <= 1,
                      f'row {index}: track_deg {state["trackDeg"]}, the bearing from the row before {course:.2f}')
                # The style's text keeps six digits.
                check(abs(float(m.group(1)) - state['trackDeg']) < 1e-3 and state['rotatedBy'] == 'track',
                      f'row {index}: the marker is turned by {m.group(1)}, the track is {state["trackDeg"]}')
                check(angle_apart(row['heading_deg'], course) > 15, f'row {index}: heading and track agree')
            if not seen or index != seen[-1]:
                seen.append(index)
            snapshots.append(page)

            if state['following']:
                check(abs(page['markerDx']) <= 1.5 and abs(page['markerDy']) <= 1.5,
                      f'row {index}: following, but the marker is {page["markerDx"]}, {page["markerDy"]} px '
                      'from the centre of the map')
            else:
                check(state['mapCenter'] == center_when_off,
                      f'row {index}: not following, but the map moved to {state["mapCenter"]}')
            if len(seen) == follow_off_at and state['following']:
                driver.find_element(By.ID, 'follow').click()
                center_when_off = read_page(driver)['state']['mapCenter']
            elif len(seen) == follow_on_at and not state['following']:
                check(abs(page['markerDx']) > 5 or abs(page['markerDy']) > 5,
                      'the aircraft moved while not followed, but the marker stayed in the centre')
                driver.find_element(By.ID, 'follow').click()
                wait_for(driver, 'the map to come back to the aircraft',
                         lambda p: abs(p['markerDx']) <= 1.5 and abs(p['markerDy']) <= 1.5, 5)

        check(seen == list(range(len(rows))), f'the page showed rows {seen}, not every row in order')
        last_row_at = time.monotonic()
        os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
        driver.save_screenshot(args.screenshot)  # the last row, its values and the whole trail
        lengths = [p['state']['trailLength'] for p in snapshots]
        check(lengths == sorted(lengths) and lengths[-1] >= len(rows) and lengths[-1] > lengths[0],
              f'the trail did not grow with the flight: lengths {lengths}')
        check(snapshots[-1]['trailPath'] and snapshots[-1]['trailPath'].count('L') >= 1,
              'the trail is not drawn')

        # The values shown are the panel's: the page's position text is a line the console
        # printed, and each value agrees with that line.
        printed = program.printed('position: ')
        for page in snapshots:
            shown = page['state']['shown']
            check(shown['position'] in printed, f'the page shows {shown["position"]!r}, which the panel never did')
            check_values_match_line(shown, shown['position'])
        statuses = program.printed('status: ')
        check(snapshots[-1]['state']['shown']['status'] in statuses,
              f'the page shows status {snapshots[-1]["state"]["shown"]["status"]!r}, which the panel never did')

        # The first fix shows about 10 km around the aircraft; the scale bar says how far.
        span_km = driver.execute_script(
            'const m = document.querySelector("#map"); const b = window.vantrelMap.getBounds();'
            'return [window.vantrelMap.distance(b.getNorthWest(), b.getSouthWest()) / 1000,'
            '        window.vantrelMap.distance(b.getSouthWest(), b.getSouthEast()) / 1000];')
        check(8 <= min(span_km) <= 16, f'the map shows {span_km[0]:.1f} by {span_km[1]:.1f} km around the aircraft')
        scale = read_page(driver)['state']['scale']
        check(re.fullmatch(r'\d+(\.\d+)? k?m', scale['metric']) and re.fullmatch(r'[\d.]+ NM', scale['nautical']),
              f'the scale bar reads {scale}')

        # The replay ends: the page says so, greys the aircraft and keeps it where it was. The
        # server calls the data stale 5 s after the last block; twice that is a bound a busy
        # machine never comes near, and a page that never says so fails it.
        page = wait_for(driver, 'the page to say no data', lambda p: p['state']['badge'].startswith('no data'), 10)
        check(time.monotonic() - last_row_at <= 10, 'the badge took more than 10 s to say no data')
        page = wait_for(driver, 'the data to turn stale', lambda p: p['state']['stale'], 10)
        check(time.monotonic() - last_row_at <= 10, 'stale came more than 10 s after the last block')
        check(re.fullmatch(r'no data for \d+ s', page['state']['badge']), f'the badge reads {page["state"]["badge"]!r}')
        check(json.loads(fetch(program.url + 'position.json')[2])['stale'] is True, '/position.json is not stale')
        check(row_index(rows, page['state']) == len(rows) - 1, 'the marker left the last position')
        greyed = driver.execute_script(
            'return [document.querySelector(".vantrel-aircraft").classList.contains("stale"),'
            '        document.getElementById("panel").classList.contains("stale")]')
        check(greyed == [True, True], f'marker and values greyed: {greyed}')

        # Units: metres and km/h once chosen, also after a reload.
        driver.find_element(By.CSS_SELECTOR, '#unit-height option[value="m"]').click()
        driver.find_element(By.CSS_SELECTOR, '#unit-speed option[value="kmh"]').click()
        driver.refresh()
        page = wait_for(driver, 'the values in metres after a reload',
                        lambda p: p['state']['shown'].get('v-altitude', '').endswith(' m'), 15)
        shown = page['state']['shown']
        last = rows[-1]
        check(shown['v-altitude'] == f'{int(last["altitude_ft"] / 3.28084)} m', f'altitude shown {shown["v-altitude"]!r}')
        check(shown['v-height'] == f'{int((last["altitude_ft"] - last["ground_altitude_m"] * 3.28084) / 3.28084)} m',
              f'height above ground shown {shown["v-height"]!r}')
        check(shown['v-ground-speed'] == f'{int(last["ground_velocity_kt"] * 1.852)} km/h',
              f'ground speed shown {shown["v-ground-speed"]!r}')
        driver.find_element(By.CSS_SELECTOR, '#unit-height option[value="ft"]').click()
        driver.find_element(By.CSS_SELECTOR, '#unit-speed option[value="kt"]').click()
        shown = read_page(driver)['state']['shown']
        check(shown['v-height'] == f'{int(last["altitude_ft"] - last["ground_altitude_m"] * 3.28084)} ft',
              f'height above ground shown {shown["v-height"]!r}')

        # A page opened now gets the trail so far from the stream's first event.
        trail_before = snapshots[-1]['state']['trailLength']
        driver.refresh()
        wait_for(driver, 'the trail after a reload',
                 lambda p: p['state']['link'] == 'live' and p['state']['trailLength'] >= trail_before, 15)

        errors = [e for e in driver.get_log('browser') if e['level'] == 'SEVERE']
        check(not errors, f'console errors: {errors}')
        outside = outside_requests(driver.get_log('performance'), program.port)
        check(not outside, f'the page asked for addresses outside the machine: {outside}')

        # When the program goes away the page says so, and when it comes back on the same port
        # the page takes up its stream by itself: the new session's trail replaces the old one.
        program.close()
        wait_for(driver, 'the page to notice the program is gone', lambda p: p['state']['link'] == 'reconnecting', 10)
        program = Program(args.vantrel, args.replay, program.port, launcher)
        program.wait_until_serving()
        wait_for(driver, 'the page to take up the new stream',
                 lambda p: p['state']['link'] == 'live' and p['state']['trailLength'] == 0, 15)
        wait_for(driver, 'the new session to wait for the simulator',
                 lambda p: p['state']['badge'] == 'waiting for the simulator', 5)
        program.send('loop')
        wait_for(driver, 'the data to come back', lambda p: p['state']['badge'] == 'live' and p['state']['valid'], 10)
        check(not greyed_now(driver), 'the aircraft stays greyed with live data')

        # On a phone, upright and on its side: the open panel covers at most 40% of the screen,
        # and folds away to its header. The time line stays one line.
        shares = []
        for width, height in ((390, 844), (844, 390)):
            driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                   {'width': width, 'height': height, 'deviceScaleFactor': 2, 'mobile': True})
            driver.refresh()
            wait_for(driver, f'the page at {width}x{height}', lambda p: p['state']['valid'], 15)
            # At its largest: with the panel line open, where the phone layout shows it at all.
            driver.execute_script('const d = document.querySelector("#panel details"); if (d) d.open = true;')
            opened = driver.execute_script(PANEL_SHARE)
            check(opened['valuesShown'] and opened['share'] <= 0.40,
                  f'{width}x{height}: the open panel covers {opened["share"]:.0%} of the screen')
            check(opened['bottom'] <= height and opened['right'] <= width, f'{width}x{height}: the panel runs off screen')
            one_line = driver.execute_script(
                'const t = document.getElementById("time"); t.textContent = "2026-12-21 18:12:56 UTC \u00b7 block 1234567";'
                'return t.getClientRects().length === 1 && t.getBoundingClientRect().height < 2 * parseFloat(getComputedStyle(t).fontSize);')
            check(one_line, f'{width}x{height}: the time line wraps')
            if width < height and args.phone_screenshot:
                driver.refresh()
                wait_for(driver, 'the page again with a trail', lambda p: p['state']['trailLength'] >= 3, 15)
                os.makedirs(os.path.dirname(os.path.abspath(args.phone_screenshot)), exist_ok=True)
                driver.save_screenshot(args.phone_screenshot)
            driver.find_element(By.ID, 'fold').click()
            folded = driver.execute_script(PANEL_SHARE)
            shares.append(f'{width}x{height}: {opened["share"]:.0%} open, {folded["share"]:.0%} folded')
            check(not folded['valuesShown'] and folded['share'] <= 0.10,
                  f'{width}x{height}: folded, the panel still covers {folded["share"]:.0%}')
            driver.find_element(By.ID, 'fold').click()
            check(driver.execute_script(PANEL_SHARE)['valuesShown'], f'{width}x{height}: the panel does not open again')
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1200, 'height': 760, 'deviceScaleFactor': 1, 'mobile': False})

        # The tile layer, once asked for, asks the tile server, and credits it. The requests are
        # blocked inside the browser: none leaves the machine.
        driver.execute_cdp_cmd('Network.enable', {})
        driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*']})
        driver.find_element(By.ID, 'tiles').click()
        deadline = time.monotonic() + 5
        tiles = []
        while not tiles and time.monotonic() < deadline:
            # In one turn of the page's loop: the map follows the flight and replaces its tiles.
            tiles = driver.execute_script('return [...document.querySelectorAll("img.leaflet-tile")].map((i) => i.src);')
            time.sleep(0.05)
        check(tiles and all(t.startswith('https://tile.openstreetmap.org/') for t in tiles),
              f'the tile layer asked for {tiles[:3]}')
        attribution = driver.find_element(By.CSS_SELECTOR, '.leaflet-control-attribution').text
        check('OpenStreetMap' in attribution, f'the tile layer is not credited: {attribution!r}')
        driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': []})

        check_valid_but_stale_data(driver, fetch(program.url)[2])
        print(f'ok: rows {seen} shown in order, trail {lengths[0]} -> {lengths[-1]} points, '
              f'{len(snapshots)} blocks checked against the position line; panel on a phone {", ".join(shares)}; '
              f'screenshot {args.screenshot}')
    finally:
        if driver is not None:
            driver.quit()
        program.close()
        shutil.rmtree(user_data_dir, ignore_errors=True)


class FlightGearSender:
    """A stand-in FlightGear: the protocol's line twice a second from a thread, flying north at
    100 kt unless paused; jump() moves it as a reset elsewhere does."""

    def __init__(self, port):
        self.port = port
        self.lat = 37.6
        self.elapsed = 0.0
        self.paused = False
        self.lock = threading.Lock()
        self.running = True
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.thread = threading.Thread(target=self._send, daemon=True)
        self.thread.start()

    def _send(self):
        while self.running:
            with self.lock:
                if not self.paused:
                    self.lat += 100 * 1852 / 3600 * 0.5 / 111195
                    self.elapsed += 0.5
                flag = 1 if self.paused else 0
                line = f'3000.000,{self.lat:.8f},-122.36000000,350.706,-0.695,100.000,{flag},{flag},{self.elapsed:.3f}\n'
            self.socket.sendto(line.encode(), ('127.0.0.1', self.port))
            time.sleep(0.5)

    def pause(self, paused):
        with self.lock:
            self.paused = paused

    def jump(self):
        with self.lock:
            self.lat += 11000 / 111195
            self.elapsed = 0.0

    def close(self):
        self.running = False
        self.thread.join()
        self.socket.close()


ZOOM_OUT = 'window.vantrelMap.setZoom(10, {animate: false});'


def subpaths(page):
    return len(re.findall(r'M', page['trailPath'] or ''))


def run_flightgear(args):
    udp_port = free_port()
    program = Program(args.vantrel, launcher=shlex.split(args.launcher), sim=f'flightgear:127.0.0.1:{udp_port}')
    user_data_dir = tempfile.mkdtemp(prefix='vantrel-chromium-')
    driver = None
    sender = None
    try:
        program.wait_until_serving()
        program.send('loop')
        sender = FlightGearSender(udp_port)
        driver = start_browser(user_data_dir)
        driver.get(program.url)
        wait_for(driver, 'the first blocks', lambda p: p['state']['data'] == 'live' and p['state']['seq'] >= 2, 20)

        sender.pause(True)
        page = wait_for(driver, 'the pause', lambda p: p['state']['badge'] == 'paused in the simulator', 10)
        check(not greyed_now(driver), 'the paused aircraft is greyed as if stale')
        check('stale' not in driver.find_element(By.ID, 'panel').get_attribute('class'), 'the paused values are greyed')
        check(page['state']['shown']['v-latitude'] != '\u2014', f'the paused values are gone: {page["state"]["shown"]}')
        time.sleep(6)  # past the five seconds after which stopped data is stale
        page = read_page(driver)
        check(page['state']['badge'] == 'paused in the simulator' and not greyed_now(driver),
              f'after 6 s of pause the badge says {page["state"]["badge"]!r}')
        sender.pause(False)
        wait_for(driver, 'the flight to go on', lambda p: p['state']['badge'] == 'live', 10)
        check(subpaths(read_page(driver)) == 1, 'one flight drew more than one line')

        sender.jump()
        page = wait_for(driver, 'a second line', lambda p: p['state']['trailLines'] == 2, 10)
        check(page['state']['flight'] == 2, f'after the restart the flight is {page["state"]["flight"]}')
        # Far enough out to see both flights (the map draws only what is in view): two lines.
        driver.execute_script(ZOOM_OUT)
        wait_for(driver, 'the second line drawn', lambda p: subpaths(p) == 2, 5)
        # A page opened now draws both flights from the trail, apart.
        driver.get(program.url)
        wait_for(driver, 'the reloaded page', lambda p: p['state']['trailLines'] == 2, 15)
        driver.execute_script(ZOOM_OUT)
        page = wait_for(driver, 'the reloaded page to draw two lines', lambda p: subpaths(p) == 2, 5)
        print(f'ok: paused badge, not greyed; restart drew {subpaths(page)} lines of {page["state"]["trailLength"]} points')
    finally:
        if sender is not None:
            sender.close()
        if driver is not None:
            driver.quit()
        program.close()
        shutil.rmtree(user_data_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--vantrel', required=True)
    parser.add_argument('--replay')
    parser.add_argument('--flightgear', action='store_true')
    parser.add_argument('--screenshot')
    parser.add_argument('--phone-screenshot')
    parser.add_argument('--launcher', default='')
    args = parser.parse_args()
    if not args.flightgear and not (args.replay and args.screenshot):
        parser.error('--replay and --screenshot, or --flightgear')
    try:
        run_flightgear(args) if args.flightgear else run(args)
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
