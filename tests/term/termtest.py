#!/usr/bin/env python3
"""Terminal tests: kestrum in a real terminal emulator (tmux).

Every group starts its own tmux server, runs the built program from an
interactive shell in a pane of a chosen size and TERM, types real keys with
send-keys (tmux's key names, or a terminal's own bytes with send-keys -H)
and reads the screen back with capture-pane -p -e -N. The screen, every
cell's character and colour, is compared with the cell buffer of the same
session run on the scripted console with the same key words
(kestrum_screendump): the terminal must show exactly what the buffer holds.
Waiting is by polling until the program sleeps on its next read with no
input left and the screen stays the same; there are no fixed long sleeps.

Usage: termtest.py KESTRUM SCREENDUMP GROUP [TERM]
Exit status 0 when every check passed, 1 when one failed, 77 when tmux is
missing (the test is then skipped).
"""

import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

SKIP = 77
WAIT = 20.0      # seconds any one state may take to appear, on a loaded machine
POLL = 0.025     # seconds between two looks at the screen

# ===== Key words =====

# The key words of the keys the areas react to, by tmux's key names.
WORDS = {
    'Escape': 0x011B, 'Tab': 0x0F09, 'BSpace': 0x0E08, 'F2': 0x3C00,
    'Home': 0x4700, 'Up': 0x4800, 'PPage': 0x4900, 'Left': 0x4B00,
    'Right': 0x4D00, 'End': 0x4F00, 'Down': 0x5000, 'NPage': 0x5100,
    'IC': 0x5200, 'DC': 0x5300, 'Enter': 0x1C0D, 'F5': 0x3F00,
    # Keys that type nothing and that no area reacts to; Shift with an arrow
    # is the arrow, as on the PC.
    'M-x': 0x2D00, 'BTab': 0x0F00, 'F1': 0x3B00, 'F12': 0x8600, 'C-Left': 0x7300,
    'M-Up': 0x9800, 'S-Up': 0x4800,
}
NOTHING = 0xFF00  # a key that types nothing and that no area reacts to


def typed(text):
    """Key words typing text (any scan code that is not a command will do)."""
    return [0x1E00 | ord(c) for c in text]


# ===== What the program should show =====

# Code page 437 glyphs of the control codes; Python's codec gives the rest.
LOWGLYPHS = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼'


def glyph(code):
    if code < 32:
        return LOWGLYPHS[code]
    if code == 127:
        return '⌂'
    return bytes([code]).decode('cp437')


BLANKS = (' ', '\u00a0')
PCCOLOUR = [0, 4, 2, 6, 1, 5, 3, 7]  # PC colour order in the terminal's numbering
DEFAULT = -1

# The terminal's alternate character set as tmux reports it (SO ... SI).
ACS = {'l': '┌', 'k': '┐', 'm': '└', 'j': '┘', 'q': '─', 'x': '│', 't': '├',
       'u': '┤', 'v': '┴', 'w': '┬', 'n': '┼', 'a': '▒', '`': '◆', '~': '·',
       'f': '°', 'g': '±', 'y': '≤', 'z': '≥', '{': 'π', '}': '£', ',': '←',
       '+': '→', '.': '↓', '-': '↑', '0': '█', 'h': '#', 'i': '#', 'o': '⎺',
       'p': '⎻', 'r': '⎼', 's': '⎽', '|': '≠'}


def look(attr, mode, solid=False):
    """How a cell of PC attribute attr shows: (fg, bg, bold, reverse).
    mode is 16, 8 or 0 (no colour). A solid cell is a block drawn as a
    blank in its foreground colour."""
    fg, bg = attr & 15, (attr >> 4) & 7
    if mode == 0:
        return (DEFAULT, DEFAULT, bool(fg & 8), (bg != 0) != solid)
    cf = PCCOLOUR[fg & 7] + (8 if fg & 8 and mode == 16 else 0)
    cb = cf if solid else PCCOLOUR[bg]
    return (cf, cb, bool(fg & 8) and mode == 8 and not solid, False)


class Screen:
    """Cells as (character, (fg, bg, bold, reverse), alternate set) and a cursor."""

    def __init__(self, cells, cursor, visible=True):
        self.cells = cells
        self.cursor = cursor
        self.visible = visible

    def text(self, y, x0=0, x1=None):
        row = self.cells[y]
        return ''.join(c[0] for c in row[x0:x1])

    def rows(self):
        return [self.text(y).rstrip() for y in range(len(self.cells))]


SGR = re.compile(r'\x1b\[([0-9;:]*)m')


def parse(text, width, height, cursor, visible):
    fg, bg, bold, rev = DEFAULT, DEFAULT, False, False
    acs = False
    cells = []
    for line in text.split('\n')[:height]:
        row = []
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == '\x1b':
                m = SGR.match(line, i)
                if m:
                    p = [int(v) if v else 0 for v in re.split('[;:]', m.group(1))]
                    j = 0
                    while j < len(p):
                        v = p[j]
                        if v == 0:
                            fg, bg, bold, rev = DEFAULT, DEFAULT, False, False
                        elif v == 1:
                            bold = True
                        elif v == 22:
                            bold = False
                        elif v == 7:
                            rev = True
                        elif v == 27:
                            rev = False
                        elif 30 <= v <= 37:
                            fg = v - 30
                        elif 90 <= v <= 97:
                            fg = v - 90 + 8
                        elif v == 39:
                            fg = DEFAULT
                        elif 40 <= v <= 47:
                            bg = v - 40
                        elif 100 <= v <= 107:
                            bg = v - 100 + 8
                        elif v == 49:
                            bg = DEFAULT
                        elif v in (38, 48) and j + 2 < len(p) and p[j + 1] == 5:
                            if v == 38:
                                fg = p[j + 2]
                            else:
                                bg = p[j + 2]
                            j += 2
                        j += 1
                    i = m.end()
                    continue
            if ch == '\x0e':
                acs = True
            elif ch == '\x0f':
                acs = False
            else:
                row.append((ACS.get(ch, ch) if acs else ch, (fg, bg, bold, rev), acs))
            i += 1
        # tmux does not report cells past the last one written, such as those
        # erased in a background colour (bce): their colour is unknown.
        row += [(' ', None, False)] * (width - len(row))
        cells.append(row[:width])
    while len(cells) < height:
        cells.append([(' ', None, False)] * width)
    return Screen(cells, cursor, visible)


class Buffer:
    """The cell buffer of the scripted run: codes and attributes."""

    def __init__(self, out):
        lines = out.split('\n')
        _, col, row, shown = lines[0].split()
        self.cursor = (int(col) - 1, int(row) - 1)
        self.shown = shown == '1'
        self.bells = int(lines[1].split()[1])
        self.cells = []
        for line in lines[2:27]:
            self.cells.append([(int(line[i:i + 2], 16), int(line[i + 2:i + 4], 16))
                               for i in range(0, 320, 4)])
        self.end = None
        for line in lines[27:]:
            if line.startswith('end '):
                self.end = int(line.split()[1])


def mismatches(buf, scr, mode, utf8=True, rows=25):
    """Cells where the terminal does not show what the buffer holds."""
    bad = []
    for y in range(min(rows, 25)):
        for x in range(80):
            code, attr = buf.cells[y][x]
            ch, got, acs = scr.cells[y][x]
            if got is None:
                ok = glyph(code) in BLANKS or (not utf8 and (code in (0, 32, 255) or 219 <= code <= 223))
            elif utf8:
                want = glyph(code)
                if want in BLANKS:
                    ok = ch in BLANKS and got[1] == look(attr, mode)[1] and \
                        got[3] == look(attr, mode)[3]
                else:
                    ok = ch == want and got == look(attr, mode)
            else:
                ok = plainok(code, attr, ch, got, acs, mode)
            if not ok:
                bad.append((x, y, code, attr, ch, got))
    return bad


# Line drawing in the frame: these must come from the alternate set.
FRAME = {218: '┌', 191: '┐', 192: '└', 217: '┘', 196: '─', 179: '│'}


def plainok(code, attr, ch, got, acs, mode):
    """A cell in a locale without Unicode: text as itself, the frame in the
    terminal's line drawing, blocks as cells of their colour, everything
    else some printable ASCII stand-in: never a raw or mangled byte."""
    if 32 < code < 127:
        return ch == chr(code) and not acs and got == look(attr, mode)
    if code in FRAME:
        return acs and ch == FRAME[code] and got == look(attr, mode)
    if 219 <= code <= 223:
        want = look(attr, mode, solid=True)
        return ch == ' ' and got[1] == want[1] and got[3] == want[3]
    if code in (0, 32, 255):
        return ch == ' ' and got[1] == look(attr, mode)[1] and got[3] == look(attr, mode)[3]
    return (acs or 32 < ord(ch) < 127) and got == look(attr, mode)


def describe(bad, buf, scr):
    lines = []
    for x, y, code, attr, ch, got in bad[:6]:
        lines.append(f'  cell ({x},{y}): want code {code} {glyph(code)!r} attr {attr}, '
                     f'terminal shows {ch!r} {got}')
    lines.append(f'  ({len(bad)} cells differ)')
    lines.append('  terminal:')
    lines += ['    |' + r for r in scr.rows()]
    return '\n'.join(lines)


def exitline(s):
    """The row and status of the shell's EXIT=N line, or None."""
    for y, row in enumerate(s.rows()):
        m = re.fullmatch(r'EXIT=(\d+)', row)
        if m:
            return y, int(m.group(1))
    return None


# ===== tmux =====

class Failed(Exception):
    pass


class Tmux:
    """One tmux server with one pane running an interactive shell."""

    def __init__(self, tmp, term, width=80, height=25):
        self.tmp = tmp
        self.term = term
        self.width, self.height = width, height
        self.sock = os.path.join(tmp, 'tmux.sock')
        conf = os.path.join(tmp, 'tmux.conf')
        with open(conf, 'w') as f:
            f.write('set -sg escape-time 10\n'
                    'set -g status off\n'
                    'set -g history-limit 100\n'
                    f'set -g default-terminal "{term}"\n')
        rc = os.path.join(tmp, 'bashrc')
        made = terminfodir(tmp, term)
        with open(rc, 'w') as f:
            f.write(f"PS1='$ '\nPS2=''\nulimit -c 0\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\ncd {tmp}\n")
            if made:
                f.write(f'export TERMINFO={made}\n')
        self.env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': tmp,
                    'LANG': 'C.UTF-8', 'TMUX_TMPDIR': tmp}
        self.conf = conf
        self.tmux('-f', conf, 'new-session', '-d', '-s', 'main', '-x', str(width),
                  '-y', str(height), f'bash --noprofile --rcfile {rc} -i')
        self.wait(lambda s: s.text(self.lastline(s)).startswith('$'), 'the shell prompt')

    def tmux(self, *args, check=True):
        r = subprocess.run(['tmux', '-S', self.sock] + list(args), env=self.env,
                           capture_output=True, text=True, timeout=30)
        if check and r.returncode != 0:
            raise Failed(f'tmux {" ".join(args)}: {r.stderr.strip()}')
        return r.stdout

    def close(self):
        subprocess.run(['tmux', '-S', self.sock, 'kill-server'], env=self.env,
                       capture_output=True, timeout=30)

    def info(self, fmt):
        return self.tmux('display', '-p', '-t', 'main', fmt).strip()

    def screen(self):
        x, y, vis, w, h = self.info(
            '#{cursor_x} #{cursor_y} #{cursor_flag} #{pane_width} #{pane_height}').split()
        text = self.tmux('capture-pane', '-p', '-e', '-N', '-t', 'main')
        return parse(text, int(w), int(h), (int(x), int(y)), vis == '1')

    @staticmethod
    def lastline(s):
        y = len(s.cells) - 1
        while y > 0 and not s.text(y).strip():
            y -= 1
        return y

    def keys(self, *names):
        self.tmux('send-keys', '-t', 'main', *names)

    def text(self, s):
        self.tmux('send-keys', '-t', 'main', '-l', s)

    def hex(self, seq):
        self.tmux('send-keys', '-t', 'main', '-H', *[f'{b:02x}' for b in seq])

    def line(self, cmd):
        """Types a command line into the shell."""
        self.text(cmd)
        self.keys('Enter')

    def resize(self, w, h):
        self.width, self.height = w, h
        self.tmux('resize-window', '-t', 'main', '-x', str(w), '-y', str(h))

    def wait(self, pred, what, timeout=WAIT):
        end = time.monotonic() + timeout
        while True:
            s = self.screen()
            if pred(s):
                return s
            if time.monotonic() > end:
                raise Failed(f'waited {timeout:.0f} s for {what}; the terminal shows:\n' +
                             '\n'.join('    |' + r for r in s.rows()))
            time.sleep(POLL)

    def shelltext(self):
        return '\n'.join(self.screen().rows())

    def program(self):
        """The pid of the program run from the shell, or None."""
        shell = int(self.info('#{pane_pid}'))
        for pid in os.listdir('/proc'):
            if not pid.isdigit():
                continue
            try:
                with open(f'/proc/{pid}/stat') as f:
                    st = f.read()
            except OSError:
                continue
            fields = st[st.rindex(')') + 2:].split()
            if int(fields[1]) == shell:
                return int(pid)
        return None

    def pending(self):
        """Bytes typed into the pane that nobody has read yet."""
        fd = os.open(self.info('#{pane_tty}'), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            buf = fcntl.ioctl(fd, termios.FIONREAD, struct.pack('i', 0))
            return struct.unpack('i', buf)[0]
        finally:
            os.close(fd)

    def settle(self, timeout=WAIT):
        """Waits until every key was read, the program sleeps and the screen
        holds still; returns the screen."""
        end = time.monotonic() + timeout
        last = None
        same = 0
        while time.monotonic() < end:
            pid = self.program()
            busy = self.pending() > 0
            if pid and not busy:
                try:
                    with open(f'/proc/{pid}/stat') as f:
                        st = f.read()
                    busy = st[st.rindex(')') + 2] not in 'STZ'
                except OSError:
                    pass
            s = self.screen()
            key = (tuple(map(tuple, s.cells)), s.cursor, s.visible)
            if not busy and key == last:
                same += 1
                if same >= 2:
                    return s
            else:
                same = 0
            last = key
            time.sleep(0.04)
        raise Failed('the program did not settle')


# ===== A session of the program =====

class Run:
    """kestrum started from the pane's shell on a configuration file, with
    the key words sent so far, so that the expected screen can be made."""

    def __init__(self, t, suite, cfg, mode, utf8=True, prefix='', args=None, echo=True, env=None):
        self.t, self.suite, self.mode, self.utf8 = t, suite, mode, utf8
        # What prefix sets for the program, for the scripted run too.
        self.env = dict(os.environ, **(env or {}))
        self.cfg = cfg
        self.orig = cfg + '.orig'
        shutil.copyfile(cfg, self.orig)
        self.words = []
        self.t.line(f'{prefix}{suite.kestrum} {args or cfg}' + ('; echo EXIT=$?' if echo else ''))
        self.t.wait(lambda s: 'Kestrum units converter' in '\n'.join(s.rows())
                    or 'Kestrum needs' in '\n'.join(s.rows()), 'the intro screen')

    def buffer(self):
        work = os.path.join(self.suite.tmp, 'oracle.cfg')
        shutil.copyfile(self.orig, work)
        rows = ['--rows', str(self.t.height)] if self.t.height < 25 else []
        r = subprocess.run([self.suite.dump] + rows + [work] + [f'{w:x}' for w in self.words],
                           capture_output=True, text=True, timeout=30, env=self.env)
        if r.returncode != 0:
            raise Failed(f'screendump failed: {r.stderr}')
        return Buffer(r.stdout), work

    def send(self, *steps):
        """Steps: tmux key names, ('text', s), ('hex', bytes, word)."""
        for st in steps:
            if isinstance(st, tuple) and st[0] == 'text':
                self.t.text(st[1])
                self.words += typed(st[1])
            elif isinstance(st, tuple) and st[0] == 'hex':
                self.t.hex(st[1])
                if st[2] is not None:
                    self.words.append(st[2])
            else:
                self.t.keys(st)
                self.words.append(WORDS[st])
            if st == 'Escape' or (isinstance(st, tuple) and st[0] == 'hex' and st[1] == b'\x1b'):
                # A key right after a lone Esc would make it Alt+key.
                self.t.settle()

    def expect(self, what, rows=None):
        """Waits until the terminal shows the buffer; fails with the
        difference when it never does."""
        buf, _ = self.buffer()
        rows = rows or min(25, self.t.height)
        end = time.monotonic() + WAIT
        bad = None
        while time.monotonic() < end:
            s = self.t.settle()
            bad = mismatches(buf, s, self.mode, self.utf8, rows)
            cur = buf.cursor
            if not buf.shown:
                # Hidden, or where the buffer has it on a terminal that
                # cannot hide it.
                cursorok = not s.visible or s.cursor == cur
            else:
                cursorok = cur[1] >= rows or (s.cursor == cur and s.visible)
            if not bad and cursorok:
                self.suite.ok(what)
                return s
            time.sleep(POLL)
        if not bad:
            raise Failed(f'{what}: the cursor is at {s.cursor} (visible {s.visible}), '
                         f'the buffer has it at {buf.cursor} (shown {buf.shown})')
        raise Failed(f'{what}:\n' + describe(bad, buf, s))

    def exited(self, status, what):
        s = self.t.wait(lambda s: exitline(s) is not None, f'the shell after {what}')
        text = '\n'.join(s.rows())
        if exitline(s)[1] != status:
            raise Failed(f'{what}: wanted EXIT={status}; the shell shows:\n{text}')
        self.suite.restored(self.t, what)
        self.suite.ok(f'{what}: exit status {status}')


# ===== The groups =====

TABLE = (b'Tables for the terminal tests.\r\n'
         b'*metre\r\ninch 39.37007874\r\nfoot 3.280839895\r\nyard 1.093613298\r\n'
         b'*kilogram\r\npound 2.204622622\r\nounce 35.27396195\r\n'
         b'*second\r\nminute 0.016666667\r\n'
         b'*litre\r\n')

# Control bytes in names, which must show as glyphs and never reach the terminal.
HOSTILE = (b'*AB\x1b[2J\x1b[HCD\x07\r\n'
           b'x\x1b]0;title\x07y 2\r\n'
           b'\x1b[31mred 3\r\n'
           b'*\x9b2J\x0e\x0fso\r\n')

COLOURS = {'tmux-256color': 16, 'xterm-256color': 16, 'screen-256color': 16,
           'xterm-16color': 16, 'xterm': 8, 'screen': 8, 'linux': 8, 'vt100': 0}

# Descriptions a machine may lack, made for the test with tic.
MADE = {'xterm-16color': 'xterm-16color|xterm with 16 colours,\n'
                         '\tcolors#16, pairs#256, use=xterm-256color,\n'}


def terminfodir(tmp, term):
    """A TERMINFO directory holding term when the system has none, or None."""
    if subprocess.run(['infocmp', term], capture_output=True).returncode == 0 or term not in MADE:
        return None
    d = os.path.join(tmp, 'terminfo')
    src = os.path.join(tmp, term + '.src')
    with open(src, 'w') as f:
        f.write(MADE[term])
    r = subprocess.run(['tic', '-x', '-o', d, src], capture_output=True, text=True)
    if r.returncode != 0:
        raise Failed(f'tic could not make {term}: {r.stderr}')
    return d


class Suite:
    def __init__(self, kestrum, dump):
        self.kestrum, self.dump = os.path.abspath(kestrum), os.path.abspath(dump)
        self.tmp = tempfile.mkdtemp(prefix='kestrum-term-')
        self.passed = 0
        self.servers = []

    def ok(self, what):
        self.passed += 1
        print(f'ok   {what}', flush=True)

    def tmux(self, term, w=80, h=25):
        d = tempfile.mkdtemp(dir=self.tmp)
        t = Tmux(d, term, w, h)
        self.servers.append(t)
        return t

    def table(self, name='convert.cfg', data=TABLE):
        p = os.path.join(self.tmp, name)
        with open(p, 'wb') as f:
            f.write(data)
        return p

    def restored(self, t, what):
        """The terminal is as the shell had it: normal screen, visible
        cursor, keypad and cursor keys in normal mode."""
        flags = t.info('#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag}')
        if flags != '0 1 0 0':
            raise Failed(f'{what}: terminal not restored: alternate screen, cursor, keypad, '
                         f'cursor keys = {flags}, want 0 1 0 0')

    def close(self):
        for t in self.servers:
            t.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def paths(suite, term):
    """The paths a person takes, from the intro to the saved file."""
    mode = COLOURS[term]
    t = suite.tmux(term)
    cfg = suite.table()
    r = Run(t, suite, cfg, mode)
    s = r.expect(f'{term}: intro picture')
    if s.visible and terminfo(term, terminfodir(t.tmp, term)).get('civis'):
        raise Failed(f'{term}: the cursor shows on the intro')
    alt = t.info('#{alternate_on}')
    want = '1' if terminfo(term, terminfodir(t.tmp, term))['smcup'] else '0'
    if alt != want:
        raise Failed(f'{term}: alternate screen is {alt}, the description says {want}')
    r.send(('text', 'x'))
    r.expect(f'{term}: main screen after any key')
    s = t.screen()
    if s.text(7, 1, 79) != 'Base units above (hm, end, pgup, pgdn, arw, del), xform below (arw, del, ins).':
        raise Failed(f'{term}: help line 1 reads {s.text(7, 1, 79)!r}')
    r.send(('text', '12.5'))
    r.expect(f'{term}: quantity typed')
    r.send('Tab')
    s = r.expect(f'{term}: grid takes the keyboard')
    if s.text(10, 3, 20).rstrip() != 'inch' or s.text(10, 21, 39) != '      39.370078740':
        raise Failed(f'{term}: list row 10 reads {s.text(10)!r}')
    # The cursor stands on the focus: the first cell of the selected base
    # name, then of the selected list cell, then after the save question.
    def cursorat(s, want, where):
        if s.cursor != want or not s.visible:
            raise Failed(f'{term}: {where}: the cursor is at {s.cursor} (visible {s.visible}), not {want}')
    cursorat(s, (3, 1), 'grid')
    for keys, at in ((['Down'], (3, 2)), (['Right'], (22, 2)), (['End'], (3, 5)), (['Home'], (3, 1)),
                     (['NPage'], (60, 5)), (['PPage'], (60, 1)), (['Left'], (41, 1)), (['Up'], (41, 5))):
        r.send(*keys)
        cursorat(r.expect(f'{term}: grid {keys[0]}'), at, f'grid {keys[0]}')
    r.send('Tab')
    cursorat(r.expect(f'{term}: list takes the keyboard'), (3, 10), 'list')
    for keys, at in ((['Down'], (3, 11)), (['Right'], (21, 11)), (['Left'], (3, 11)), (['Up'], (3, 10))):
        r.send(*keys)
        cursorat(r.expect(f'{term}: list {keys[0]}'), at, f'list {keys[0]}')
    r.send('F2', ('text', 'cm'))
    r.expect(f'{term}: entry editor, name typed')
    r.send('End', 'BSpace', 'Home', 'DC', 'Tab')
    r.expect(f'{term}: entry editor left with Tab')
    r.send('Right', 'F2', 'PPage', ('text', '2.54'), 'Tab')
    r.expect(f'{term}: factor edited')
    r.send('Down', 'IC')
    r.expect(f'{term}: Ins in the list')
    r.send('DC')
    r.expect(f'{term}: Del in the list')
    r.send('Tab', 'Tab', 'Down', 'F2', ('text', 'Mass'), 'Tab')
    r.expect(f'{term}: base name editor')
    r.send('Escape')
    s = r.expect(f'{term}: save question')
    if s.text(8, 1, 61) != 'Would you like to save these changes to the config file? Y/n':
        raise Failed(f'{term}: question reads {s.text(8)!r}')
    cursorat(s, (62, 8), 'save question')
    r.send(('text', 'q'))
    r.expect(f'{term}: another answer is echoed and the question stays')
    r.send('Enter')
    r.exited(0, f'{term}: save with Enter')
    _, saved = r.buffer()
    with open(cfg, 'rb') as f:
        got = f.read()
    with open(saved, 'rb') as f:
        want = f.read()
    if got != want:
        raise Failed(f'{term}: the saved file differs from the one the same keys save:\n'
                     f'{got!r}\n{want!r}')
    if b'Mass' not in got or b'       2.540000000\r\n' not in got or \
            not got.startswith(b'Tables for the terminal tests.\r\n'):
        raise Failed(f'{term}: the saved file lacks the edits: {got!r}')
    suite.ok(f'{term}: the file on disk holds the edits')


def terminfo(term, made=None):
    """The key strings of a terminal's description."""
    code = ('import curses, os, sys\n'
            'curses.setupterm(sys.argv[1], os.open("/dev/null", os.O_RDWR))\n'
            'for c in sys.argv[2:]:\n'
            '    v = curses.tigetstr(c)\n'
            '    print(c, v.hex() if v else "-")\n')
    caps = ['kcuu1', 'kcud1', 'kcub1', 'kcuf1', 'khome', 'kend', 'kpp', 'knp', 'kich1',
            'kdch1', 'kf1', 'kf2', 'kbs', 'kcbt', 'smcup', 'civis']
    env = dict(os.environ)
    if made:
        env['TERMINFO'] = made
    r = subprocess.run([sys.executable, '-c', code, term] + caps, capture_output=True,
                       text=True, timeout=30, env=env)
    out = {}
    for line in r.stdout.split('\n'):
        if line:
            c, v = line.split()
            out[c] = bytes.fromhex(v) if v != '-' else None
    return out


def keys(suite, term):
    """Each key as this terminal sends it, and the common other forms."""
    mode = COLOURS[term]
    t = suite.tmux(term)
    cfg = suite.table()
    ti = terminfo(term, terminfodir(t.tmp, term))
    r = Run(t, suite, cfg, mode)

    def hexkey(seq, word, what):
        r.send(('hex', seq, word))
        r.expect(f'{term}: {what} {seq!r}')

    hexkey(b' ', 0x3920, 'any key ends the intro')
    # Quantity field: digits, moves and erasing all show.
    r.send(('text', '123456'))
    r.expect(f'{term}: digits typed')
    for cap, word in (('kcub1', 0x4B00), ('khome', 0x4700), ('kcuf1', 0x4D00),
                      ('kend', 0x4F00), ('kdch1', 0x5300)):
        if ti[cap]:
            hexkey(ti[cap], word, f'terminfo {cap}')
    hexkey(b'\x7f', 0x0E08, 'Backspace as ^?')
    if ti['kbs']:
        hexkey(ti['kbs'], 0x0E08, 'terminfo kbs')
    # Both cursor-key modes and the forms other terminals send.
    for seq, word in ((b'\x1b[D', 0x4B00), (b'\x1bOD', 0x4B00), (b'\x1b[C', 0x4D00),
                      (b'\x1bOC', 0x4D00), (b'\x1b[H', 0x4700), (b'\x1bOH', 0x4700),
                      (b'\x1b[1~', 0x4700), (b'\x1b[7~', 0x4700), (b'\x1b[F', 0x4F00),
                      (b'\x1bOF', 0x4F00), (b'\x1b[4~', 0x4F00), (b'\x1b[8~', 0x4F00),
                      (b'\x1b[3~', 0x5300), (b'\x1b[5~', 0x4900)):
        r.send(('text', '9'))
        hexkey(seq, word, 'other form')
    r.send(('text', '77.5'))
    r.expect(f'{term}: more digits')
    # Keys that type nothing and must not act: Ctrl+H is not Backspace,
    # Alt+key is not Esc, Shift+Tab is not Tab, F1 is not F2, characters
    # beyond ASCII are refused.
    blind = [] if ti['kbs'] == b'\x08' else [(b'\x08', 'Ctrl+H')]  # VT100: ^H is its Backspace
    for seq, what in blind + [(b'\x1bx', 'Alt+x'), (b'\x1b1', 'Alt+1'),
                      (b'\x1b[Z', 'Shift+Tab'), (b'\x1bOP', 'F1'), (b'\x1b[[A', 'Linux F1'),
                      (b'\x1b[11~', 'VT220 F1'), (b'\x1b[1;5D', 'Ctrl+Left'),
                      (b'\x1b[1;9X', 'a sequence nobody knows'),
                      ('é'.encode(), 'e-acute'), ('½'.encode(), 'one half'),
                      ('中'.encode(), 'a CJK character'), (b'\x1b\x1b', 'Alt+Esc'),
                      (b'\xe9', 'a Latin-1 byte'), (b'\xff', 'a byte that is never UTF-8')]:
        hexkey(seq, NOTHING, f'{what} types nothing')
    # The keypad in application mode types its characters.
    for seq, ch in ((b'\x1bOq', '1'), (b'\x1bOn', '.'), (b'\x1bOp', '0')):
        hexkey(seq, 0x1E00 | ord(ch), f'keypad {ch}')
    hexkey(b'\t', 0x0F09, 'Tab')
    # The grid: every moving key.
    for cap, word in (('kcud1', 0x5000), ('kcuf1', 0x4D00), ('kcuu1', 0x4800),
                      ('kcub1', 0x4B00), ('kend', 0x4F00), ('khome', 0x4700),
                      ('knp', 0x5100), ('kpp', 0x4900)):
        if ti[cap]:
            hexkey(ti[cap], word, f'grid, terminfo {cap}')
    for seq, word in ((b'\x1b[B', 0x5000), (b'\x1bOB', 0x5000), (b'\x1b[6~', 0x5100),
                      (b'\x1b[A', 0x4800), (b'\x1bOA', 0x4800)):
        hexkey(seq, word, 'grid, other form')
    # F2 opens the base name editor in each form; a lone Esc leaves it.
    for n, seq in enumerate([ti['kf2'], b'\x1bOQ', b'\x1b[12~', b'\x1b[[B']):
        if not seq:
            continue
        hexkey(seq, 0x3C00, 'F2')
        if n == 0:
            # The keypad's signs type their characters where a name takes
            # them; its 5 without NumLock types nothing.
            for key, ch in ((b'\x1bOk', '+'), (b'\x1bOm', '-'), (b'\x1bOo', '/')):
                hexkey(key, 0x1E00 | ord(ch), f'keypad {ch} in a name')
            hexkey(b'\x1bOE', NOTHING, 'keypad 5 without NumLock')
        hexkey(b'\x1b', 0x011B, 'lone Esc leaves the editor')
    r.send('Tab')
    r.expect(f'{term}: Tab to the list')
    if ti['kich1']:
        hexkey(ti['kich1'], 0x5200, 'Ins')
    hexkey(b'\x1b[2~', 0x5200, 'Ins other form')
    hexkey(b'\x1b[3~', 0x5300, 'Del')
    # tmux's own names for the same keys, and keys the list must pass over.
    for name in ('Up', 'Down', 'Right', 'Left', 'IC', 'DC', 'M-x', 'BTab', 'F1', 'F12',
                 'C-Left', 'M-Up', 'S-Up'):
        r.send(name)
        r.expect(f'{term}: send-keys {name}')
    r.send('Escape')
    r.expect(f'{term}: save question')
    r.send(('text', 'n'))
    r.exited(0, f'{term}: answer n')
    with open(cfg, 'rb') as f, open(r.orig, 'rb') as g:
        if f.read() != g.read():
            raise Failed(f'{term}: answering n changed the file')
    suite.ok(f'{term}: n leaves the file alone')


def running(pid):
    """Whether process pid is alive and not a zombie; it may end while we look."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().split(') ')[1][0] != 'Z'
    except OSError:
        return False


def rescues(t):
    """The rescue files in the state folder of the pane's home."""
    d = os.path.join(t.tmp, '.local', 'state', 'kestrum')
    return sorted(os.path.join(d, n) for n in os.listdir(d)) if os.path.isdir(d) else []


def kept(suite, t, what, want):
    """After a way out: with want, exactly one rescue file holds the edited
    table behind the file's notes (and goes); without, there is none."""
    files = rescues(t)
    if not want:
        if files:
            raise Failed(f'{what}: a rescue file was written: {files}')
        return
    if len(files) != 1:
        raise Failed(f'{what}: wanted one rescue file, the state folder holds {files}')
    with open(files[0], 'rb') as f:
        data = f.read()
    # The edit cleared the first base unit: its name is gone, the rest stay.
    if not data.startswith(TABLE[:TABLE.index(b'*') + 1] + b'\0' * 17) or b'*kilogram' not in data:
        raise Failed(f'{what}: the rescue file does not hold the edited table: {data[:80]!r}')
    os.unlink(files[0])
    suite.ok(f'{what}: the edited table is kept in a rescue file')


def exits(suite):
    """Every way out restores the terminal and ends the program; a hangup,
    SIGTERM, SIGQUIT and a closed terminal keep the edited table apart, and
    the next start says so."""
    term = 'tmux-256color'
    t = suite.tmux(term)
    cfg = suite.table()

    def start():
        t.line('clear')
        t.wait(lambda s: s.text(0).startswith('$') and not s.text(1).strip(), 'a clear screen')
        r = Run(t, suite, cfg, 16)
        r.send(('text', 'x'), ('text', '1'), 'Tab', 'DC')   # a change: Del clears a base
        r.expect('a base unit cleared')
        return r

    t.line('stty -g > modes.before')
    # Esc after a change: the question; n ends it.
    r = start()
    r.send('Escape')
    r.expect('Esc: save question')
    r.send(('text', 'N'))
    r.exited(0, 'Esc, then N')
    t.line('stty -g > modes.after; cmp modes.before modes.after && echo MODES=same')
    t.wait(lambda s: 'MODES=same' in '\n'.join(s.rows()), 'the terminal modes as before')
    suite.ok('Esc: terminal modes exactly as before')

    # Ctrl+C: at once, no question, killed by SIGINT.
    r = start()
    r.t.keys('C-c')
    t.wait(lambda s: s.text(Tmux.lastline(s)).startswith('$'), 'the shell after Ctrl+C')
    t.line('echo EXIT=$?')
    r.exited(130, 'Ctrl+C')
    with open(cfg, 'rb') as f, open(r.orig, 'rb') as g:
        if f.read() != g.read():
            raise Failed('Ctrl+C touched the file')
    suite.ok('Ctrl+C: the file is untouched')
    kept(suite, t, 'Ctrl+C', False)

    # Ctrl+Backslash: SIGQUIT from the keyboard.
    r = start()
    r.t.keys('C-\\')
    r.exited(128 + signal.SIGQUIT, 'Ctrl+Backslash')
    kept(suite, t, 'Ctrl+Backslash', True)

    def nextstart(files):
        """The next start names the table SIGTERM kept, before the intro,
        until that file is gone."""
        for there in (True, False):
            t.line('clear')
            t.wait(lambda s: s.text(0).startswith('$') and not s.text(1).strip(), 'a clear screen')
            r = Run(t, suite, cfg, 16)
            r.send(('text', 'x'), 'Escape')
            r.exited(0, 'a start after SIGTERM')
            text = t.shelltext().replace('\n', '')
            told = 'an unsaved table from' in text and 'remove that file to be rid of this notice' in text
            if told != there or (there and os.path.basename(files[0]) not in text):
                raise Failed(f'a start {"after SIGTERM" if there else "once the rescue is gone"}: '
                             'the shell shows\n' + t.shelltext())
            suite.ok('a start after SIGTERM names the unsaved table' if there
                     else 'once the rescue file is gone, no notice')
            if there:
                kept(suite, t, 'SIGTERM', True)

    asks = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
    for sig in asks + (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE,
                       signal.SIGXCPU, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
        r = start()
        pid = t.program()
        os.kill(pid, sig)
        r.exited(128 + sig, signal.Signals(sig).name)
        if sig == signal.SIGTERM:
            nextstart(rescues(t))
        else:
            kept(suite, t, signal.Signals(sig).name, sig in asks)

    # A terminal that goes away: with SIGHUP ignored only the failing read
    # can tell; the program must end, not spin.
    for hup in ('', "trap '' HUP; "):
        w = t.tmux('new-window', '-d', '-P', '-F', '#{window_id}',
                   f"bash -c \"{hup}exec {suite.kestrum} {cfg}\"").strip()
        deadline = time.monotonic() + WAIT
        pid = None
        while pid is None and time.monotonic() < deadline:
            pane = t.tmux('display', '-p', '-t', w, '#{pane_pid}').strip()
            try:
                with open(f'/proc/{pane}/cmdline', 'rb') as f:
                    if b'kestrum' in f.read() and 'Kestrum' in t.tmux('capture-pane', '-p', '-t', w):
                        pid = int(pane)
            except OSError:
                pass  # the shell has not exec'd yet, or the pane is gone
            time.sleep(POLL)
        if pid is None:
            raise Failed('the program did not start in a second window')
        # A change, then the terminal goes.
        for key in ('x', '1', 'Tab', 'DC'):
            t.tmux('send-keys', '-t', w, key)
            time.sleep(0.1)
        deadline = time.monotonic() + WAIT
        while '│  metre' in t.tmux('capture-pane', '-p', '-t', w):
            if time.monotonic() > deadline:
                raise Failed('the change in the second window never showed')
            time.sleep(POLL)
        t.tmux('kill-window', '-t', w)
        deadline = time.monotonic() + WAIT
        while running(pid) and time.monotonic() < deadline:
            time.sleep(POLL)
        if running(pid):
            raise Failed(f'closed terminal{" with SIGHUP ignored" if hup else ""}: '
                         'the program is still running')
        suite.ok(f'closed terminal{" with SIGHUP ignored" if hup else ""}: the program ended')
        kept(suite, t, f'closed terminal{" with SIGHUP ignored" if hup else ""}', True)

    # No usable terminal: one line on stderr, status 2, nothing drawn.
    t.line('clear')
    t.wait(lambda s: s.text(0).startswith('$') and not s.text(1).strip(), 'a clear screen')
    for cmd, what in ((f'{suite.kestrum} {cfg} < /dev/null', 'stdin not a terminal'),
                      (f'{suite.kestrum} {cfg} > out.txt', 'stdout not a terminal'),
                      (f'TERM= {suite.kestrum} {cfg}', 'TERM unset'),
                      (f'TERM=dumb {suite.kestrum} {cfg}', 'a terminal that cannot place the cursor'),
                      (f'TERM=nosuchterminal {suite.kestrum} {cfg}', 'an unknown terminal'),
                      # The name is shown, its control bytes escaped, never sent raw.
                      (f'TERM="$(printf \'no\\033]0;X\\007term\')" {suite.kestrum} {cfg}',
                       'a terminal name with control bytes')):
        t.line('clear')
        t.wait(lambda s: s.text(0).startswith('$') and not s.text(1).strip(), 'a clear screen')
        t.line(f'{cmd}; echo EXIT=$?')
        s = t.wait(lambda s: exitline(s) is not None, f'the shell after {what}')
        rows = s.rows()
        y, status = exitline(s)
        escaped = 'control bytes' not in what or "'no\\x1B]0;X\\x07term'" in rows[y - 1]
        # Nothing but the typed command above the one message, however long
        # the paths made the command wrap (blanks at a wrap are not kept).
        typed = ''.join(rows[:y - 1]).replace(' ', '')
        if status == 2 and rows[y - 1].startswith('kestrum: ') and escaped and \
                typed == f'$ {cmd}; echo EXIT=$?'.replace(' ', ''):
            suite.ok(f'{what}: {rows[y - 1]!r}, exit status 2')
        else:
            raise Failed(f'{what}: the shell shows {rows[:y + 1]}')
        suite.restored(t, what)
    out = os.path.join(t.tmp, 'out.txt')
    if os.path.getsize(out) != 0:
        raise Failed('with stdout not a terminal the program still wrote to it')
    suite.ok('stdout not a terminal: nothing written to it')


def suspend(suite):
    """Ctrl+Z and fg: the screen comes back intact and the first arrow key
    after fg arrives as one key."""
    term = 'tmux-256color'
    t = suite.tmux(term)
    cfg = suite.table()
    # No "; echo" after it: the shell would run that at the first Ctrl+Z.
    r = Run(t, suite, cfg, 16, echo=False)
    r.send(('text', 'x'), ('text', '3'), 'Tab')
    r.expect('grid before Ctrl+Z')
    for n, what in enumerate(('grid', 'entry editor')):
        t.keys('C-z')
        s = t.wait(lambda s: '\n'.join(s.rows()).count('Stopped') == n + 1,
                   'the shell after Ctrl+Z')
        suite.restored(t, f'Ctrl+Z in the {what}')
        t.line('fg')
        r.expect(f'fg in the {what}: the screen is back')
        r.send('Right')
        r.expect(f'{what}: the first arrow after fg is one key')
        r.send('Down')
        r.expect(f'{what}: and the next')
        if what == 'grid':
            r.send('Tab', 'F2', ('text', 'ab'))
            r.expect('entry editor before Ctrl+Z')
    r.send('Tab', 'Escape')
    r.expect('save question after suspending')
    r.send(('text', 'n'))
    t.wait(lambda s: s.text(Tmux.lastline(s)).startswith('$'), 'the shell after the end')
    t.line('echo EXIT=$?')
    r.exited(0, 'after Ctrl+Z and fg')


def size(suite):
    """80x24, a terminal too small, resizing in an editor, a large one."""
    term = 'tmux-256color'
    t = suite.tmux(term, 80, 24)
    cfg = suite.table()
    r = Run(t, suite, cfg, 16)
    s = r.expect('80x24: intro rows 0 to 23', rows=24)
    if not s.text(23).startswith(' Press any key to start.'):
        raise Failed(f'80x24: the last row reads {s.text(23)!r}, not the notice')
    suite.ok('80x24: the intro says to press a key on its last row')
    r.send(('text', 'x'), ('text', '2'), 'Tab', 'Tab', 'End')
    r.expect('80x24: list', rows=24)
    r.send('F2', ('text', 'ab'))
    r.expect('80x24: entry editor', rows=24)
    for w, h in ((60, 20), (79, 25), (80, 23), (20, 3)):
        t.resize(w, h)
        s = t.wait(lambda s: f'{w}x{h}' in '\n'.join(s.rows()), f'the notice at {w}x{h}')
        s = t.settle()
        text = '\n'.join(s.rows())
        if '80x24' not in text or text.count('80x24') != 1:
            raise Failed(f'{w}x{h}: the notice does not give both sizes:\n{text}')
        if 'Esc or q' not in text:
            raise Failed(f'{w}x{h}: the notice does not say how to leave:\n{text}')
        lines = [i for i, row in enumerate(s.rows()) if row.strip()]
        if h >= 4 and not (0 < lines[0] and lines[-1] < h - 1):
            raise Failed(f'{w}x{h}: the notice is not centred: rows {lines}')
        suite.ok(f'{w}x{h}: notice with the size needed and the size it has')
        # Keys typed blind are dropped: nobody can see what they would do.
        t.hex(b'zz')
        t.settle()
    t.resize(80, 25)
    r.expect('80x25 again: the editor exactly as it was')
    r.send(('text', 'c'), 'Tab')
    r.expect('80x25: the editor goes on')
    t.resize(100, 30)
    s = r.expect('100x30: the screen at the top left')
    for y in range(30):
        for x in range(100):
            if (x >= 80 or y >= 25) and s.cells[y][x][0] != ' ':
                raise Failed(f'100x30: cell ({x},{y}) outside the screen shows {s.cells[y][x]}')
    suite.ok('100x30: nothing outside the 80x25 cells')
    t.resize(80, 24)
    r.expect('80x24 again', rows=24)
    r.send('Escape')
    r.expect('80x24: save question', rows=24)
    r.send(('text', 'n'))
    r.exited(0, 'after resizing')

    # Esc or q at the notice ends the program at once, after a change too:
    # nothing is saved, and the edited table is kept apart.
    for key in ('q', 'Escape'):
        t = suite.tmux(term, 80, 25)
        r = Run(t, suite, cfg, 16)
        r.send(('text', 'x'), 'Tab', 'DC')
        r.expect(f'notice, {key}: a base unit cleared')
        t.resize(60, 20)
        t.wait(lambda s: 'Kestrum needs' in '\n'.join(s.rows()), 'the notice at 60x20')
        t.settle()
        if key == 'q':
            t.text('q')
        else:
            t.keys('Escape')
        r.exited(0, f'{key} at the notice')
        if open(cfg, 'rb').read() != open(r.orig, 'rb').read():
            raise Failed(f'{key} at the notice: the file changed')
        suite.ok(f'{key} at the notice: ended with status 0, nothing saved')
        kept(suite, t, f'{key} at the notice', True)


def localedef(suite):
    """A German locale (decimal comma) made with localedef, or None."""
    d = os.path.join(suite.tmp, 'locale')
    os.makedirs(d, exist_ok=True)
    r = subprocess.run(['localedef', '-i', 'de_DE', '-f', 'UTF-8', os.path.join(d, 'de_DE.UTF-8')],
                       capture_output=True, text=True, timeout=120)
    if not os.path.isdir(os.path.join(d, 'de_DE.UTF-8')):
        print(f'skip de_DE.UTF-8: localedef failed: {r.stderr.strip()}', flush=True)
        return None
    return d


def locales(suite):
    """Glyphs without Unicode, control bytes in names, a decimal comma, NO_COLOR."""
    t = suite.tmux('tmux-256color')
    # C locale: line drawing from the alternate set, ASCII elsewhere.
    cfg = suite.table('c.cfg', TABLE + HOSTILE)
    t.line('clear')
    r = Run(t, suite, cfg, 16, utf8=False, prefix='LC_ALL=C LANG=C ')
    r.expect('C locale: intro')
    r.send(('text', 'x'))
    r.expect('C locale: main screen')
    r.send(('text', '1'), 'Tab', 'End')
    r.expect('C locale: grid and list')
    r.send('Escape')
    r.exited(0, 'C locale')

    # Control bytes from the file are drawn as glyphs: the screen is never
    # cleared, retitled or recoloured by them.
    cfg = suite.table('hostile.cfg', HOSTILE + TABLE)
    t.line('clear')
    r = Run(t, suite, cfg, 16)
    r.send(('text', 'x'), ('text', '1'), 'Tab')
    s = r.expect('control bytes in names show as their glyphs')
    if s.text(1, 3, 20) != 'AB←[2J←[HCD•     ':
        raise Failed(f'the name with ESC [ 2 J reads {s.text(1, 3, 20)!r}')
    title = t.info('#{pane_title}')
    if 'title' in title:
        raise Failed(f'a name set the terminal title to {title!r}')
    suite.ok('ESC [ 2 J in a name never reaches the terminal')
    r.send('Escape')
    r.exited(0, 'control bytes')

    # A decimal-comma locale changes nothing on screen or in the file.
    loc = localedef(suite)
    if loc:
        cfg = suite.table('de.cfg')
        t.line('clear')
        r = Run(t, suite, cfg, 16, prefix=f'LOCPATH={loc} LC_ALL=de_DE.UTF-8 ')
        r.send(('text', 'x'), ('text', '2.5'), 'Tab', 'Tab', 'Right', 'F2', 'PPage',
               ('text', '0.5'), 'Tab')
        s = r.expect('de_DE.UTF-8: numbers with a decimal point')
        if '0.500000000' not in s.text(10) or '1.25' not in s.text(10):
            raise Failed(f'de_DE.UTF-8: row 10 reads {s.text(10)!r}')
        r.send('Escape')
        r.expect('de_DE.UTF-8: save question')
        r.send('Enter')
        r.exited(0, 'de_DE.UTF-8 save')
        _, saved = r.buffer()
        with open(cfg, 'rb') as f, open(saved, 'rb') as g:
            got, want = f.read(), g.read()
        if got != want or b'0.500000000\r\n' not in got:
            raise Failed(f'de_DE.UTF-8: the saved file differs:\n{got!r}\n{want!r}')
        suite.ok('de_DE.UTF-8: the file is the same as in the C locale')

        # There a comma typed into a number is its decimal point.
        t.line('clear')
        env = {'LOCPATH': loc, 'LC_ALL': 'de_DE.UTF-8'}
        r = Run(t, suite, cfg, 16, prefix=f'LOCPATH={loc} LC_ALL=de_DE.UTF-8 ', env=env)
        r.send(('text', 'x'), ('text', '1,5'), 'Tab')
        s = r.expect('de_DE.UTF-8: 1,5 typed into the quantity')
        if s.text(8, 64, 68) != '1.5 ' or '0.75' not in s.text(10):
            raise Failed(f'de_DE.UTF-8: 1,5 shows as {s.text(8, 64, 68)!r}, row 10 reads {s.text(10)!r}')
        suite.ok('de_DE.UTF-8: 1,5 is the quantity 1.5 and the products follow')
        r.send('Escape')
        r.exited(0, 'de_DE.UTF-8 comma')

    # NO_COLOR: every highlight stays visible in reverse video.
    cfg = suite.table('nocolor.cfg')
    t.line('clear')
    r = Run(t, suite, cfg, 0, prefix='NO_COLOR=1 ')
    r.expect('NO_COLOR: intro in reverse video and bold')
    r.send(('text', 'x'), ('text', '4'), 'Tab', 'Tab')
    s = r.expect('NO_COLOR: grid and list highlights')
    if not s.cells[10][3][1][3]:
        raise Failed('NO_COLOR: the selected list cell is not in reverse video')
    r.send('Escape')
    r.exited(0, 'NO_COLOR')


def bell(suite):
    """A key a field drops rings the terminal's bell; a key without a
    meaning there does not. The bytes come from the pane's own output."""
    t = suite.tmux('tmux-256color')
    cfg = suite.table()
    out = os.path.join(suite.tmp, 'pane.out')
    r = Run(t, suite, cfg, 16)
    t.tmux('pipe-pane', '-t', 'main', f'cat >> {out}')

    def bells(want, what):
        end = time.monotonic() + WAIT
        while True:
            t.settle()
            with open(out, 'rb') as f:
                got = f.read().count(b'\a')
            if got == want or time.monotonic() > end:
                break
            time.sleep(POLL)
        if got != want:
            raise Failed(f'{what}: the terminal got {got} bells, not {want}')
        suite.ok(f'{what}: {want} bells')

    r.send(('text', 'x'))
    r.expect('bell: main screen')
    r.send('Up', 'IC', 'F5', 'Down')
    r.expect('bell: keys without a meaning in the quantity')
    bells(0, 'Up, Ins, F5 and Down in the quantity')
    r.send(('text', '1-,5e'))
    s = r.expect('bell: the quantity keeps what it takes')
    if s.text(8, 64, 67) != '15 ':
        raise Failed(f'bell: the quantity reads {s.text(8, 64, 66)!r}')
    bells(3, '"-", "," and "e" typed into the quantity')
    if r.buffer()[0].bells != 3:
        raise Failed('bell: the scripted run counts another number of bells')
    r.send('Tab', 'Tab', 'Right', 'F2', ('text', 'x2'), 'Tab')
    r.expect('bell: a factor typed with a letter')
    bells(4, 'a letter typed into a factor')
    r.send('Escape')
    r.expect('bell: save question')
    r.send(('text', 'n'))
    r.exited(0, 'bells')


# ===== Bytes to the terminal =====

def bytes_per_key(suite):
    """What one key press costs on the wire: the program on a pseudo-terminal
    of 80x25 (xterm-256color), every byte it writes counted per key."""
    cfg = suite.table('bytes.cfg', open(os.path.join(os.path.dirname(__file__), '..', '..',
                                                     'convert.cfg'), 'rb').read()
                      if os.path.exists(os.path.join(os.path.dirname(__file__), '..', '..',
                                                     'convert.cfg')) else TABLE)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
    env = {'PATH': os.environ.get('PATH', ''), 'TERM': 'xterm-256color', 'LANG': 'C.UTF-8',
           'HOME': suite.tmp}

    def child():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = subprocess.Popen([suite.kestrum, cfg], stdin=slave, stdout=slave, stderr=slave,
                         env=env, preexec_fn=child, cwd=suite.tmp)
    os.close(slave)

    def sleeping():
        try:
            with open(f'/proc/{p.pid}/wchan') as f:
                w = f.read()
            with open(f'/proc/{p.pid}/stat') as f:
                st = f.read().split(') ')[1][0]
            # The key read waits in ppoll (so that an ending signal is never
            # missed), or in the terminal's read.
            return st == 'S' and w in ('wait_woken', 'n_tty_read', 'do_sys_poll', 'poll_schedule_timeout')
        except OSError:
            return True

    def drain():
        """Bytes written until the program waits for a key and is quiet."""
        n = 0
        end = time.monotonic() + WAIT
        quiet = 0
        while time.monotonic() < end:
            rd, _, _ = select.select([master], [], [], 0.03)
            if rd:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return n
                n += len(data)
                quiet = 0
            elif sleeping():
                quiet += 1
                if quiet >= 3:
                    return n
        raise Failed('the program did not wait for a key')

    def key(seq):
        os.write(master, seq)
        return drain()

    def repaint():
        """A whole-screen repaint of what is shown: curses gives the terminal
        back and repaints it all on SIGTSTP (the pseudo-terminal's process
        group is orphaned, so the stop itself is dropped by the kernel)."""
        os.kill(p.pid, signal.SIGTSTP)
        return drain()

    try:
        first = drain()
        main = key(b' ')
        figures = {'intro (first screen)': first, 'main screen after the intro': main}
        figures['a digit in the quantity field'] = key(b'1')
        figures['Tab into the grid'] = key(b'\t')
        moves = [key(k) for k in (b'\x1bOB', b'\x1bOB', b'\x1bOC', b'\x1bOA', b'\x1bOD') * 2]
        figures['a move in the grid (mean of 10)'] = sum(moves) / len(moves)
        full = repaint()
        figures['the whole screen repainted, as a yardstick'] = full
        figures['Tab into the list'] = key(b'\t')
        moves = [key(k) for k in (b'\x1bOB', b'\x1bOA') * 5]
        figures['a move in the list (mean of 10)'] = sum(moves) / len(moves)
        figures['F2 in the list'] = key(b'\x1bOQ')
        typing = [key(k) for k in (b'a', b'b', b'c', b'd')]
        figures['a character in the entry editor (mean of 4)'] = sum(typing) / len(typing)
        for what, n in figures.items():
            print(f'bytes  {n:8.1f}  {what}', flush=True)
        # A key redraws what it changed, never the whole screen: even a grid
        # move, which changes every row of the conversion list, sends well
        # under a repaint.
        for what in ('a move in the grid (mean of 10)', 'a move in the list (mean of 10)',
                     'a character in the entry editor (mean of 4)', 'a digit in the quantity field'):
            if figures[what] * 2 > full:
                raise Failed(f'{what} sends {figures[what]:.0f} bytes, half or more of '
                             f'a whole repaint ({full})')
        suite.ok('every key sends only what changed')
    finally:
        p.kill()
        p.wait()
        os.close(master)


GROUPS = {'paths': paths, 'keys': keys, 'exits': exits, 'suspend': suspend, 'size': size,
          'locale': locales, 'bell': bell, 'bytes': bytes_per_key}


def main():
    if len(sys.argv) < 4 or sys.argv[3] not in GROUPS:
        print(__doc__)
        return 2
    group = sys.argv[3]
    if group != 'bytes' and not shutil.which('tmux'):
        print('SKIPPED: tmux is not installed, so the terminal tests cannot run')
        return SKIP
    suite = Suite(sys.argv[1], sys.argv[2])
    try:
        GROUPS[group](suite, *sys.argv[4:])
    except Failed as e:
        print(f'FAIL {e}', flush=True)
        return 1
    finally:
        suite.close()
    print(f'{suite.passed} checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
