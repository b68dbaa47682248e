#!/usr/bin/python3
"""The live map's traffic in a real browser: vantrel flying its demo, whose four aircraft of its
own must each show on the page as a symbol turned by the heading /traffic.json gives, labelled with
its callsign and altitude (relative to the user's too), with a trail; the count must say four; the
user's aircraft must stay on top; and the switch must hide the traffic (through the reports that
follow, the count still telling the aircraft) and bring it back.

  livemap_traffic_browser_test.py --vantrel EXE --screenshot OUT.png [--launcher COMMAND]

Runs Debian's python3 (python3-selenium), chromium and chromium-driver, with the helpers of
livemap_browser_test.py beside it; exits non-zero on the first failed check, naming it.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from livemap_browser_test import Failure, Program, check, fetch, start_browser  # noqa: E402

DEMO_CALLSIGNS = {'VTL201', 'VTL318', 'N45KX', 'N917PA'}

READ_TRAFFIC = """
const state = window.vantrelState;
if (!state) return null;
const symbols = [...document.querySelectorAll('.leaflet-traffic-pane .vantrel-traffic')].map((icon) => ({
  transform: icon.querySelector('svg').style.transform,
  label: icon.querySelector('.label').textContent,
}));
const pane = (name) => Number(getComputedStyle(document.querySelector(`.leaflet-${name}-pane`)).zIndex);
return {
  traffic: JSON.parse(JSON.stringify(state.traffic)),
  seq: state.seq,
  symbols,
  trails: document.querySelectorAll('.leaflet-traffic-trails-pane path').length,
  count: document.getElementById('traffic-count').textContent,
  trafficZ: pane('traffic'),
  markerZ: pane('marker'),
};
"""


def read(driver):
    return driver.execute_script(READ_TRAFFIC)


def wait_for(driver, what, condition, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        page = read(driver)
        if page and condition(page):
            return page
        time.sleep(0.05)
    raise Failure(f'timed out waiting for {what}; the page shows {json.dumps(read(driver))}')


def rotation(transform):
    match = re.fullmatch(r'rotate\(([-0-9.e]+)deg\)', transform or '')
    return float(match.group(1)) if match else None


def run(args):
    program = Program(args.vantrel, None, launcher=shlex.split(args.launcher), sim='demo')
    user_data_dir = tempfile.mkdtemp(prefix='vantrel-chromium-')
    driver = None
    try:
        program.wait_until_serving()
        program.send('loop')
        driver = start_browser(user_data_dir)
        driver.get(program.url)
        # A trail keeps a point every 3 s: three points each (two faded segments and the line to
        # the symbol) after some 6 s.
        page = wait_for(driver, 'four aircraft with trails',
                        lambda p: p['traffic']['count'] == 4 and len(p['symbols']) == 4 and p['trails'] >= 12
                        and p['seq'] is not None, 30)
        check(page['count'] == '4', f'the count says {page["count"]!r}')
        check(page['markerZ'] > page['trafficZ'], f'the traffic pane ({page["trafficZ"]}) is over the '
                                                  f'user\'s aircraft ({page["markerZ"]})')
        # Each symbol as the server has it: turned by its heading, labelled with its callsign.
        _, _, body = fetch(program.url + 'traffic.json')
        served = {a['callsign']: a for a in json.loads(body)['aircraft']}
        check(set(served) == DEMO_CALLSIGNS, f'/traffic.json holds {sorted(served)}')
        labels = {}
        for symbol in page['symbols']:
            callsign = symbol['label'].split(' ')[0]
            labels[callsign] = symbol
            check(re.fullmatch(r'\S+ -?\d+ ft [+\u2212]\d+', symbol['label']) is not None,
                  f'label {symbol["label"]!r} is not "CALLSIGN ALT ft +/-DIFF"')
        check(set(labels) == DEMO_CALLSIGNS, f'the page labels {sorted(labels)}')
        for callsign, symbol in labels.items():
            turned = rotation(symbol['transform'])
            check(turned is not None, f'{callsign} is not turned: {symbol["transform"]!r}')
            # The demo turns one aircraft about 2 degrees a second: the page and the server's
            # answer may be a report apart.
            apart = abs((turned - served[callsign]['heading_deg'] + 180) % 360 - 180)
            check(apart < 5, f'{callsign} turned {turned}, heading {served[callsign]["heading_deg"]}')
        n45 = labels['N45KX']['label']
        check(n45.startswith('N45KX 5') and ' ft ' in n45, f'N45KX at 5,500 ft above the field reads {n45!r}')
        os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
        driver.save_screenshot(args.screenshot)

        driver.find_element('id', 'traffic').click()
        page = wait_for(driver, 'the traffic to hide', lambda p: not p['traffic']['shown'] and not p['symbols']
                        and p['trails'] == 0, 5)
        # Hidden, it stays hidden through the next reports (past a trail's next point, 3 s), and
        # the count still tells the aircraft.
        seq = page['seq']
        time.sleep(4)
        page = wait_for(driver, 'more blocks', lambda p: p['seq'] > seq, 10)
        check(not page['symbols'] and page['trails'] == 0, f'hidden traffic came back: {len(page["symbols"])} symbols')
        check(page['count'] == '4', f'with the traffic hidden the count says {page["count"]!r}')
        driver.find_element('id', 'traffic').click()
        wait_for(driver, 'the traffic to come back', lambda p: p['traffic']['shown'] and len(p['symbols']) == 4, 5)
    finally:
        if driver is not None:
            driver.quit()
        program.close()
        shutil.rmtree(user_data_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--vantrel', required=True)
    parser.add_argument('--screenshot', required=True)
    parser.add_argument('--launcher', default='')
    args = parser.parse_args()
    try:
        run(args)
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        return 1
    print('traffic on the live map: all checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
