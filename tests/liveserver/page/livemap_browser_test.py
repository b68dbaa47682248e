#!/usr/bin/python3
"""The live map page in a real browser: headless Chromium, driven through Selenium, against
vantrel serving a replayed flight. The page must load without a console error and without a
request to any address but the program's; its marker must stand on each replayed row, turned to
the row's heading; its trail must grow; the values it shows must be those of the panel's position
line (the console panel's standard output); following and the tile layer must obey their boxes;
and the page must take up the stream again by itself when the program comes back.

  livemap_browser_test.py --vantrel EXE --replay FILE.csv --screenshot OUT.png [--launcher COMMAND]

COMMAND (split as a shell would) starts EXE, e.g. "sh cmake/wine-run.sh PREFIX win64" for the
Windows program under Wine.

Runs Debian's python3 (python3-selenium), chromium and chromium-driver; exits non-zero on the
first failed check, naming it.
"""
import argparse
import csv
import json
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
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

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


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Program:
    """vantrel with the console panel: commands go to its standard input, and every line it
    prints is kept."""

    def __init__(self, exe, replay, port=None, launcher=()):
        self.port = port or free_port()
        self.lines = []
        self.lock = threading.Lock()
        self.work_dir = tempfile.mkdtemp(prefix='vantrel-livemap-')
        exe, replay = os.path.abspath(exe), os.path.abspath(replay)  # it runs in a folder of its own
        self.process = subprocess.Popen(
            [*launcher, exe, '--headless', '--clock', 'real', '--serve', f'127.0.0.1:{self.port}', '--sim', f'replay:{replay}'],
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


def read_page(driver):
    return driver.execute_script(READ_PAGE)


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
        driver.get(program.url)
        wait_for(driver, 'the event stream', lambda p: p['state']['link'] == 'live', 15)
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
            check(m and abs(float(m.group(1)) - row['heading_deg']) < 1e-6,
                  f'row {index}: the marker is turned by {page["transform"]!r}, the heading is {row["heading_deg"]}')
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

        # The tile layer, once asked for, asks the tile server, and credits it. The requests are
        # blocked inside the browser: none leaves the machine.
        driver.execute_cdp_cmd('Network.enable', {})
        driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*']})
        driver.find_element(By.ID, 'tiles').click()
        deadline = time.monotonic() + 5
        tiles = []
        while not tiles and time.monotonic() < deadline:
            tiles = [img.get_attribute('src') for img in driver.find_elements(By.CSS_SELECTOR, 'img.leaflet-tile')]
            time.sleep(0.05)
        check(tiles and all(t.startswith('https://tile.openstreetmap.org/') for t in tiles),
              f'the tile layer asked for {tiles[:3]}')
        attribution = driver.find_element(By.CSS_SELECTOR, '.leaflet-control-attribution').text
        check('OpenStreetMap' in attribution, f'the tile layer is not credited: {attribution!r}')
        print(f'ok: rows {seen} shown in order, trail {lengths[0]} -> {lengths[-1]} points, '
              f'{len(snapshots)} blocks checked against the position line; screenshot {args.screenshot}')
    finally:
        if driver is not None:
            driver.quit()
        program.close()
        shutil.rmtree(user_data_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--vantrel', required=True)
    parser.add_argument('--replay', required=True)
    parser.add_argument('--screenshot', required=True)
    parser.add_argument('--launcher', default='')
    args = parser.parse_args()
    try:
        run(args)
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
