#!/usr/bin/python3
"""Block times through the FlightGear endpoint: vantrel's console panel at its default 1000 ms tick
listens on UDP and records (--record) while this script sends part of the real capture at the
capture's own pace. Each recorded row must be dated when its packet arrived: the intervals
between rows equal the intervals between the packets they hold (within 50 ms), `# start_utc`
plus a row's time is the moment its packet was sent (within 100 ms, by this script's clock), and
the speeds between consecutive exported GPX points agree with the recorded ground speed at the
pace the packets were really sent (within 5% where the aircraft flies straight on and the
capture's own positions agree with its speeds).
Every figure is held against the sending as it really happened: each packet's send is bracketed
by the clock read just before and just after it, so a sender held up by a busy machine moves
the bracket, not the verdict. The program dates a packet by the system's arrival stamp, which
does not wait for the program to be scheduled.

  flightgear_record_test.py --vantrel EXE --capture FILE.packets [--seconds 30]

Exits non-zero on the first failed check, naming it.
"""
import argparse
import datetime
import math
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from free_port import free_port  # noqa: E402


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def load_capture(path):
    """[(seconds since the first datagram, datagram with its newline)]"""
    packets = []
    with open(path) as f:
        for line in f:
            if line.startswith('#') or '\t' not in line:
                continue
            at, datagram = line.rstrip('\n').split('\t', 1)
            packets.append((float(at), datagram + '\n'))
    return packets


def values_of(datagram):
    return tuple(float(v) for v in datagram.strip().split(','))



def parse_utc(text):
    return datetime.datetime.strptime(text, '%Y-%m-%dT%H:%M:%S.%fZ').replace(
        tzinfo=datetime.timezone.utc).timestamp()


def read_recording(path):
    """(start_utc in seconds since 1970, [(time_s, (alt, lat, lon, heading, ground_alt, speed))])"""
    start = None
    rows = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith('# start_utc '):
                start = parse_utc(line[len('# start_utc '):])
            elif line and not line.startswith('#') and not line.startswith('time_s'):
                fields = [float(v) for v in line.split(',')]
                rows.append((fields[0], tuple(fields[1:])))
    return start, rows


def distance_m(lat1, lon1, lat2, lon2):
    r = 6371008.8
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dp, dl = p2 - p1, math.radians(lon2 - lon1)
    a = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * r * math.asin(math.sqrt(a))


def bearing_deg(lat1, lon1, lat2, lon2):
    p1, p2, dl = math.radians(lat1), math.radians(lat2), math.radians(lon2 - lon1)
    y = math.sin(dl) * math.cos(p2)
    x = math.cos(p1) * math.sin(p2) - math.sin(p1) * math.cos(p2) * math.cos(dl)
    return math.degrees(math.atan2(y, x)) % 360


def run(args):
    capture = load_capture(args.capture)
    # From where FlightGear has loaded and sends steadily (twice a second), for the given seconds.
    first = next(i for i in range(len(capture) - 1)
                 if values_of(capture[i][1])[5] > 0 and capture[i + 1][0] - capture[i][0] < 0.8)
    t0 = capture[first][0]
    packets = [(at - t0, d) for at, d in capture[first:] if at - t0 <= args.seconds]
    check(len(set(values_of(d) for _, d in packets)) == len(packets), 'the capture repeats a packet')

    work = tempfile.mkdtemp(prefix='vantrel-fgrecord-')
    port = free_port('udp')
    recording = os.path.join(work, 'rec.csv')
    program = subprocess.Popen(
        [args.vantrel, '--headless', '--sim', f'flightgear:127.0.0.1:{port}', '--record', recording],
        cwd=work, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    sent = {}  # packet values -> (wall-clock second before its send, second after it)
    captured = {values_of(datagram): at for at, datagram in packets}  # -> its second in the capture
    try:
        program.stdin.write('loop\n')
        program.stdin.flush()
        time.sleep(0.5)  # the socket is bound before the panel reads its first command
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        start = time.monotonic()
        for at, datagram in packets:
            delay = start + at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            before = time.time()
            sender.sendto(datagram.encode(), ('127.0.0.1', port))
            sent[values_of(datagram)] = (before, time.time())
        time.sleep(1.5)  # the last packet's block
        sender.close()
        program.stdin.close()  # the end of input closes the panel
        program.wait(timeout=15)
        check(program.returncode == 0, f'vantrel exited with {program.returncode}: {program.stderr.read()}')

        start_utc, rows = read_recording(recording)
        check(start_utc is not None, 'the recording has no start_utc')
        check(len(rows) >= args.seconds / 2 - 2, f'only {len(rows)} rows in {args.seconds} s')
        for time_s, values in rows:
            check(values in sent, f'row {time_s} holds values no packet carried: {values}')

        # Dated when its packet came: start_utc plus the row's time is the moment it was sent.
        # A packet sent before the data request (the one that starts the flight) is dated at the
        # request, time 0.
        def off(at, bracket):
            """Seconds from at to the bracket [before, after] (0 inside it)."""
            return max(bracket[0] - at, at - bracket[1], 0.0)
        worst = max(off(start_utc + time_s, tuple(max(t, start_utc) for t in sent[values]))
                    for time_s, values in rows)
        check(all(sent[values][1] > start_utc - 0.1 or time_s == 0 for time_s, values in rows),
              'a packet from before the request is dated after it')
        check(worst <= 0.100, f'a row is dated {worst * 1000:.0f} ms from its packet\'s sending')
        # Intervals: those of the packets held, not of the 2 s schedule.
        intervals = []
        for (t1, v1), (t2, v2) in zip(rows, rows[1:]):
            if v1 == v2:
                continue
            recorded = t2 - t1
            between = (sent[v2][0] - sent[v1][1], sent[v2][1] - sent[v1][0])
            intervals.append(round(recorded, 3))
            check(off(recorded, between) <= 0.050,
                  f'rows {t1} and {t2}: {recorded * 1000:.0f} ms apart, their packets '
                  f'{between[0] * 1000:.0f} to {between[1] * 1000:.0f} ms')
        check(len(set(intervals)) > 1, f'every interval is {intervals[0]} s: the due times, not the arrivals')

        # The export's points: speed between two of them against the recorded ground speed, where
        # the course holds (the circling aircraft's chord is then within 1% of its arc).
        gpx = os.path.join(work, 'rec.gpx')
        exported = subprocess.run([args.vantrel, 'export', recording, '--gpx', gpx], cwd=work,
                                  capture_output=True, text=True)
        check(exported.returncode == 0, f'export failed: {exported.stderr}')
        ns = {'g': 'http://www.topografix.com/GPX/1/1'}
        points = []
        for p in ET.parse(gpx).getroot().iterfind('.//g:trkpt', ns):
            points.append((float(p.get('lat')), float(p.get('lon')),
                           parse_utc(p.find('g:time', ns).text.replace('Z', '.000Z') if '.' not in
                                     p.find('g:time', ns).text else p.find('g:time', ns).text)))
        check(len(points) == len(rows), f'{len(points)} exported points for {len(rows)} rows')
        compared = 0
        for i in range(1, len(points) - 1):
            (la0, lo0, _), (la1, lo1, u1), (la2, lo2, u2) = points[i - 1], points[i], points[i + 1]
            turn = abs((bearing_deg(la1, lo1, la2, lo2) - bearing_deg(la0, lo0, la1, lo1) + 180) % 360 - 180)
            if turn > 10 or u2 <= u1:
                continue
            # The recorded speed holds at the capture's pace; where the sender fell behind it (a
            # busy machine), the same distance took longer, and the speed to expect is slower by
            # as much.
            v1, v2 = rows[i][1], rows[i + 1][1]
            paced = captured[v2] - captured[v1]
            slowest, fastest = sent[v2][1] - sent[v1][0], sent[v2][0] - sent[v1][1]
            derived_kt = distance_m(la1, lo1, la2, lo2) / (u2 - u1) * 3600 / 1852
            recorded_kt = (rows[i][1][5] + rows[i + 1][1][5]) / 2
            # Where the capture disagrees with itself (a packet whose position lags its speed, as
            # the one 26.3 s in does: 53 kt between its neighbour's position and its own, 62 kt
            # reported), the leg says nothing of the program's dating; which legs a run holds
            # depends on where the blocks fall among the packets.
            capture_kt = distance_m(la1, lo1, la2, lo2) / paced * 3600 / 1852
            if abs(capture_kt / recorded_kt - 1) > 0.02:
                continue
            low, high = recorded_kt * paced / slowest, recorded_kt * paced / fastest
            compared += 1
            check(low * 0.95 <= derived_kt <= high * 1.05,
                  f'points {i} to {i + 1}: {derived_kt:.1f} kt from the export, {recorded_kt:.1f} kt recorded '
                  f'at the capture\'s pace ({low:.1f} to {high:.1f} kt at the pace they were sent)')
        check(compared >= 3, f'only {compared} straight legs to compare')
        print(f'ok: {len(rows)} rows, intervals {sorted(set(intervals))} s, worst dating {worst * 1000:.0f} ms, '
              f'{compared} legs\' speeds within 5%')
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--vantrel', required=True)
    parser.add_argument('--capture', required=True)
    parser.add_argument('--seconds', type=float, default=30)
    args = parser.parse_args()
    try:
        run(args)
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
