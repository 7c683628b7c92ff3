#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/<target>/ from the unit tests' cases.

The targets decode their input with libFuzzer's FuzzedDataProvider, which
takes strings and byte runs from the front of the input and integers from
the back. Seed encodes a run of decoding steps in the order a target makes
them, so each seed below reads as the case it stands for.

    python3 fuzz/make_seeds.py      # rewrites the case-* seeds
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the target takes the bytes

    def int_in(self, v, lo, hi, width=8):
        """ConsumeIntegralInRange<T>(lo, hi) giving v; width is sizeof(T)."""
        assert lo <= v <= hi, (v, lo, hi)
        span, r = hi - lo, v - lo
        n = 0
        while n < width and (span >> (8 * n)) > 0:
            n += 1
        for i in reversed(range(n)):
            self.back.append((r >> (8 * i)) & 0xFF)
        return self

    def u8(self, v):
        return self.int_in(v, 0, 255, 1)

    def flag(self, b):
        return self.u8(1 if b else 0)

    def i32(self, v):
        return self.int_in(v, INT32_MIN, INT32_MAX, 4)

    def text(self, s, max_len):
        """ConsumeRandomLengthString(max_len) giving s."""
        s = s.encode('latin-1') if isinstance(s, str) else bytes(s)
        assert len(s) <= max_len
        for b in s:
            self.front += b'\\\\' if b == 0x5C else bytes([b])
        if len(s) < max_len:
            self.front += b'\\n'
        return self

    def raw(self, b):
        """ConsumeBytesAsString(len(b))."""
        self.front += b.encode('latin-1') if isinstance(b, str) else bytes(b)
        return self

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def no_fault(s):
    return s.u8(1)  # Fault: (b & 7) != 0


# --- cmdline --------------------------------------------------------------------

def cmdline(argv1, argc=2, argv2='a', clip=None, stdin='', stdin_fails=False, full_out=False,
            faults=0):
    s = Seed()
    s.int_in(argc, 1, 3)
    for a in (argv1, argv2):
        s.int_in(0, 0, 10)      # no prefix
        s.flag(False)           # a typed argument
        s.text(a, 40)
    if clip is None:
        s.int_in(0, 0, 3)
    else:
        s.int_in(2, 0, 3)       # the text and a 0 after it
        s.text(clip, 60)
    s.u8(faults)
    s.int_in(0 if stdin_fails else 1, 0, 7)
    s.text(stdin, 300)
    s.int_in(0 if full_out else 1, 0, 5)
    return no_fault(s).data()


def cmdline_seeds():
    seeds = {}
    for i, a in enumerate(['--p', '---x', '--x', '-', '--', '/', '-x', '-Help', '/h', '-?',
                           '-pxyz', '/P', '-e', '-eabc', '', 'a', '---y', 'd', 'z', 'missing']):
        seeds['arg-%02d' % i] = cmdline(a, clip='hello')
    seeds['two-args'] = cmdline('a', argc=3)
    seeds['e-two-words'] = cmdline('-e', argc=3, argv2='two words')
    seeds['e-data-and-more'] = cmdline('-eabc', argc=3, argv2='more')
    seeds['absolute-path'] = cmdline('/etc/passwd', clip='hello')
    seeds['absolute-missing'] = cmdline('/nofile', clip='hello')
    seeds['stdin'] = cmdline('', argc=1, stdin='from stdin\n')
    seeds['stdin-empty'] = cmdline('', argc=1)
    seeds['stdin-zero'] = cmdline('', argc=1, stdin='a\0b')
    seeds['stdin-fails'] = cmdline('', argc=1, stdin_fails=True)
    seeds['print-empty'] = cmdline('-p', clip='')
    seeds['print-none'] = cmdline('-p')
    seeds['print-full'] = cmdline('-p', clip='text', full_out=True)
    seeds['held-by-other'] = cmdline('-eabc', faults=0x81)
    seeds['alloc-fails'] = cmdline('-eabc', faults=0x82)
    seeds['refused'] = cmdline('a', faults=0x88)
    return seeds


# --- path -----------------------------------------------------------------------

def path_op(s, op, dir_, name, answer=0):
    s.int_in(op, 0, 5)
    for t in (dir_, name):
        if t is None:
            s.int_in(0, 0, 9)
        else:
            s.int_in(1, 0, 9)
            s.text(t, 80)
    no_fault(s)
    if op >= 3:
        s.int_in(answer, 0, 2)
    return s


def path_seeds():
    check = ['a/b/c', '', 'D:', 'D:\\x', ':x', 'ab:', 'a:b:c', 'a*b', 'a?b', 'a"b', 'a<b', 'a>b',
             'a|b']
    joins = [(None, 'x'), ('', 'x'), ('D:', 'x'), ('a\\', 'b'), ('a/', 'b'), ('a', '\\b'),
             ('a', None), ('a', 'D:x'), ('DIR', 'File.TXT'), ('d\xe9', 'N\xc4me')]
    seeds = {}
    s = Seed()
    for p in check:
        path_op(s, 0, None, p)
    seeds['check'] = s.data()
    for op, name in ((1, 'join'), (2, 'join-lower')):
        s = Seed()
        for d, n in joins:
            path_op(s, op, d, n)
        seeds[name] = s.data()
    s = Seed()
    path_op(s, 3, 'dir', 'a*b')
    path_op(s, 3, 'dir', 'new', 0)
    path_op(s, 3, 'dir', 'exists', 1)
    path_op(s, 5, None, 'missing', 1)
    path_op(s, 4, 'full', 'sub', 1)
    path_op(s, 4, 'dir', 'gone', 2)
    seeds['file-system'] = s.data()
    return seeds


# --- stream ---------------------------------------------------------------------

def slots(s, texts=('', '', '', '')):
    for t in texts:
        s.text(t, 64)


def stream_session(s, data, ops, script=()):
    """ops: a list of callables that encode one stream call each."""
    s.int_in(0, 0, 5)                      # a stream session
    s.int_in(1, 0, 3)                      # a reader that keeps its contract
    s.flag(False)                          # a source of up to 5000 bytes
    s.int_in(len(data), 0, 5000)
    s.raw(data)
    s.int_in(len(script), 0, 24)
    for v in script:
        s.u8(v)
    no_fault(s)                            # dstream_open
    s.int_in(len(ops), 1, 40)
    for op in ops:
        op(s)


def slot_dest(s, k=0):
    s.int_in(0, 0, 11)
    s.int_in(k, 0, 3)


def line(term, append=False):
    def enc(s):
        s.int_in(1 if append else 0, 0, 10)
        slot_dest(s)
        s.u8(ord(term))
        no_fault(s)
    return enc


def counted(n):
    def enc(s):
        s.int_in(4, 0, 10)
        slot_dest(s)
        s.u8(0)
        s.flag(True)
        s.int_in(n, -2, 300)
        no_fault(s)
    return enc


def input_set(s, chars, as_set=True):
    s.int_in(5, 0, 10)                     # a view over input bytes
    s.flag(True)
    s.int_in(len(chars), 0, 40)
    s.raw(chars)
    if as_set and len(chars) > 4:
        s.flag(False)                      # kept whole


def line_set(chars):
    def enc(s):
        s.int_in(2, 0, 10)
        slot_dest(s)
        s.u8(0)
        input_set(s, chars)
        no_fault(s)
    return enc


def chunk(n):
    def enc(s):
        s.int_in(9, 0, 10)
        s.int_in(4, 0, 7)
        s.int_in(n, 1, 40)
    return enc


def unread(chars):
    def enc(s):
        s.int_in(6, 0, 10)
        s.int_in(2, 0, 5)
        input_set(s, chars, as_set=False)
        no_fault(s)
    return enc


def peek(s):
    s.int_in(7, 0, 10)
    slot_dest(s)
    no_fault(s)


def eof(s):
    s.int_in(8, 0, 10)


def split(chars, takes=()):
    def enc(s):
        s.int_in(10, 0, 10)
        input_set(s, chars)
        s.int_in(len(takes), 0, 12)
        for t in takes:
            s.int_in(0, 0, 7)              # the visitor returns 0
            if t:
                s.flag(False)
                s.int_in(t, 1, 8)
            else:
                s.flag(True)
        s.int_in(1, 0, 31)
        no_fault(s)
    return enc


def read_whole(data, append=False):
    def enc(s):
        s.int_in(2, 0, 5)
        s.flag(append)
        s.int_in(1, 0, 3)
        s.flag(False)
        s.int_in(len(data), 0, 5000)
        s.raw(data)
        s.int_in(0, 0, 24)
        if append:
            slot_dest(s)
        s.int_in(1, 0, 31)
        no_fault(s)
    return enc


def gets(data, term, append=False):
    def enc(s):
        s.int_in(3, 0, 5)
        s.flag(append)
        s.u8(ord(term))
        s.text(data, 100)
        s.int_in(1, 0, 7)
        if append:
            slot_dest(s)
        s.int_in(1, 0, 31)
        no_fault(s)
    return enc


def stream_seeds():
    seeds = {}
    cases = {
        'lines': ('ab\ncd', [line('\n'), line('\n'), eof, line('\n')], ()),
        'chunk-2': ('abcdef', [chunk(2), line('c'), peek], ()),
        'counted-then-line': ('abcdef', [counted(3), line('f')], ()),
        'counted-short': ('abcd', [counted(10), eof, counted(1)], ()),
        'line-set': ('a;b,', [line_set(',;'), line_set(',;'), line_set('')], ()),
        'unread': ('abcd', [counted(2), unread('xy'), peek, eof], ()),
        'short-blocks': ('one\ntwo\nthree', [line('\n'), line('\n'), line('\n')], (1, 2, 0, 3)),
        'split': ('a/b/', [split('/')], ()),
        'split-long': ('x' * 600 + '/y', [split('/')], ()),
        'split-takes': ('a/xyzb/c', [split('/', (3,))], ()),
        'split-whole': ('whole stream', [split('')], ()),
    }
    for name, (data, ops, script) in cases.items():
        s = Seed()
        slots(s)
        stream_session(s, data, ops, script)
        seeds[name] = s.data()
    s = Seed()
    slots(s, ('ab', '', '', ''))
    for enc in (read_whole('x' * 15), read_whole('x' * 16), read_whole('tail', append=True),
                gets('ab\ncd', '\n'), gets('a\0b', '\0', append=True)):
        enc(s)
    seeds['read'] = s.data()
    return seeds


# --- ops ------------------------------------------------------------------------

K = {name: i for i, name in enumerate(
    'snap reserve from_text from_text_min from_block copy destroy to_text append append_char '
    'append_text append_block assign assign_mid mid delete compare equal equal_text find '
    'find_char find_set charset set_at insert replace insert_fill repeat_to replace_all case '
    'trim format format_append'.split())}
OPS = len(K)


def op(s, name):
    s.int_in(K[name], 0, OPS - 1)


def from_text(s, text, slot):
    op(s, 'from_text')
    s.int_in(1, 0, 15)
    s.flag(True)
    s.text(text, 40)
    s.flag(True)
    s.int_in(0, -10, 2000)
    no_fault(s)
    s.int_in(slot, 0, 3)


def view_operand(s, chars):
    s.int_in(5, 0, 10)
    s.flag(True)
    s.int_in(len(chars), 0, 40)
    s.raw(chars)


def slot_operand(s, k):
    s.int_in(0, 0, 10)
    s.int_in(k, 0, 3)


def small(s, v, length):
    """pick_int giving a small value."""
    s.int_in(12, 0, 19)
    s.int_in(v, 0, length + 24)


def ops_seeds():
    seeds = {}
    # 'abab': find 'ab' from 1 gives 2; append to itself.
    s = Seed()
    from_text(s, 'abab', 0)
    op(s, 'find')
    slot_dest(s, 0)
    slot_operand(s, 0)
    view_operand(s, 'ab')
    s.flag(False)
    small(s, 1, 4)
    op(s, 'append')
    slot_dest(s, 0)
    s.int_in(3, 0, 10)                     # the destination itself
    no_fault(s)
    seeds['find-append-self'] = s.data()
    # 'aXbXc', replace X by YY.
    s = Seed()
    from_text(s, 'aXbXc', 1)
    op(s, 'replace_all')
    slot_dest(s, 1)
    s.i32(0)                               # fill
    view_operand(s, 'X')
    view_operand(s, 'YY')
    small(s, 0, 5)
    no_fault(s)
    seeds['replace-all'] = s.data()
    # 'abc': insert itself at 1 gives 'aabcbc'.
    s = Seed()
    from_text(s, 'abc', 2)
    op(s, 'insert')
    slot_dest(s, 2)
    s.i32(ord('-'))
    s.int_in(3, 0, 10)
    small(s, 1, 3)
    no_fault(s)
    seeds['insert-self'] = s.data()
    # ' a b ' trimmed; 'abc' against 'abd'.
    s = Seed()
    from_text(s, ' a b ', 3)
    op(s, 'trim')
    slot_dest(s, 3)
    s.int_in(2, 0, 2)
    no_fault(s)
    op(s, 'compare')
    slot_dest(s, 0)
    view_operand(s, 'abc')
    view_operand(s, 'abd')
    s.int_in(0, 0, 3)
    s.flag(True)
    s.int_in(2, -3, 50)
    seeds['trim-compare'] = s.data()
    # delete (-3, 5) on 'abcdef' leaves 'cdef'.
    s = Seed()
    from_text(s, 'abcdef', 0)
    op(s, 'delete')
    slot_dest(s, 0)
    s.int_in(7, 0, 19)
    s.int_in(3, 1, 40)
    small(s, 5, 6)
    no_fault(s)
    seeds['delete-before-start'] = s.data()
    return seeds


def main():
    for target, seeds in (('cmdline', cmdline_seeds()), ('path', path_seeds()),
                          ('stream', stream_seeds()), ('ops', ops_seeds())):
        d = os.path.join(HERE, 'corpus', target)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(d, 'case-' + name), 'wb') as f:
                f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
