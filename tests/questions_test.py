#!/usr/bin/env python3
"""Everyday questions asked of the built kestrum and judged against GNU units.

usage: questions_test.py KESTRUM TABLE QUESTIONS.tsv
Each row: the question as a person types it, what a right answer is (v: GNU
units' value; u: a refusal; a: GNU units' value or a refusal), and the GNU
units expression of each side.  Prints the rows that fall short and a tally;
exits 0 only when no answer is wrong and at least 95% of the v rows are
answered, 77 where GNU units is missing."""
import os, re, shutil, subprocess, sys, tempfile


def gnu(f, t):
    p = subprocess.run(['units', '-t', '-o', '%.17g', f, t], capture_output=True, text=True)
    try:
        return float(p.stdout.split()[0])
    except (ValueError, IndexError):
        sys.exit(f'GNU units does not take {f!r} to {t!r}: {p.stdout.strip()}')


def ask(kestrum, table, question, env):
    p = subprocess.run([kestrum, '--convert'] + question.split() + ['-f', table],
                       capture_output=True, text=True, timeout=20, env=env)
    if p.returncode != 0:
        return None, p.stderr.strip()
    m = re.match(r'^\S+ .+? = (\S+) ', p.stdout)
    if not m:
        return 'unparsed', p.stdout.strip()
    try:
        return float(m.group(1)), p.stdout.strip()
    except ValueError:
        return 'unparsed', p.stdout.strip()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    if not shutil.which('units'):
        print('GNU units is not installed')
        return 77
    kestrum, table, path = sys.argv[1:]
    # The shipped aliases only: none of one's own.
    home = tempfile.mkdtemp()
    env = dict(os.environ, XDG_CONFIG_HOME=home)
    tally = {'right': 0, 'refused': 0, 'wrong': 0}
    vrows = vright = 0
    for line in open(path, encoding='utf-8'):
        if line.startswith('#') or not line.strip():
            continue
        q, e, *gnuside = line.rstrip('\n').split('\t')
        val, said = ask(kestrum, table, q, env)
        want = gnu(*gnuside) if e in 'va' else None
        if val is None:
            verdict = 'right' if e in 'ua' else 'refused'
        elif val == 'unparsed' or e == 'u':
            verdict = 'wrong'
        else:
            verdict = 'right' if abs(val - want) <= 1e-9 * abs(want) else 'wrong'
        tally[verdict] += 1
        if e == 'v':
            vrows += 1
            vright += verdict == 'right'
        if verdict != 'right':
            print(f'{verdict:8} [{e}] {q:40} | {said[:110]}' + (f' | GNU {want:.15g}' if want is not None else ''))
    shutil.rmtree(home)
    print(f"{tally['right']} right, {tally['refused']} refused, {tally['wrong']} wrong; "
          f"value questions answered: {vright}/{vrows} ({100 * vright / max(vrows, 1):.1f}%)")
    return 0 if tally['wrong'] == 0 and vrows and vright >= 0.95 * vrows else 1


sys.exit(main())
