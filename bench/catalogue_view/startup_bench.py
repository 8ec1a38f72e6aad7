#!/usr/bin/python3
"""Start-up of lumvane's catalogue view against WebKitGTK's MiniBrowser on the same page.

Serves a catalogue-like page on 127.0.0.1 whose closing script asks for /painted once the
page's web font is in and a frame has been painted. Alternating rounds, each program on its
own: time from process start to the page request and to the marker request, then after
load the resident memory of the program and its WebKit processes (RSS and PSS, summed over
the process tree). Prints per-round figures, medians and the ratios lumvane / MiniBrowser.

Each program gets its own temporary XDG folders (and lumvane its own program folder), kept
over its rounds so that the warm-up round fills the caches a second start finds (GStreamer's
plugin registry, fontconfig's); --cold makes them anew for every round instead.

Both programs show the page in a view of the same size. The marker reports the view's size;
the warm-up round learns both, and from then on MiniBrowser's window is grown (through the
preloaded --peer-window-size library) by the difference. The engine paints in tiles of
fixed size, so views of equal area but different shape cost different memory: at its own
1024x730 MiniBrowser needs two columns of tiles where lumvane's 1089x683 needs three.

Where no graphics processor can draw (--renderer-probe says "software"), lumvane's view draws
without compositing; MiniBrowser then gets the engine's switch for the same
(WEBKIT_DISABLE_COMPOSITING_MODE=1), so both draw alike.

  tests/support/with-desktop.sh /usr/bin/python3 startup_bench.py build-bench/bin/lumvane
"""

import argparse
import ctypes
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
FIRST_PAGE = "ziti?ly=verarazod"
HELPER_LIBRARIES = ("lumcore.so", "lumcorert.so")
TIME_GOAL = 1.0
MEMORY_GOAL = 1.0
PR_SET_CHILD_SUBREAPER = 36

FONT_NAMES = [
    "思源黑体", "思源宋体", "站酷快乐体", "站酷高端黑", "庞门正道标题体", "阿里巴巴普惠体",
    "霞鹜文楷", "得意黑", "优设标题黑", "杨任东竹石体", "江城圆体", "钉钉进步体",
    "字制区喜脉体", "演示悠然小楷", "胡晓波男神体", "鸿蒙黑体", "OPPO Sans", "MiSans",
    "站酷文艺体", "包图小白体",
]

CSS = """
* { box-sizing: border-box; }
@font-face { font-family: "Catalogue Sans"; src: url("/static/face.ttf") format("truetype"); }
body { margin: 0; font: 14px/1.5 "Catalogue Sans", "Noto Sans CJK SC", sans-serif;
       color: #1c2340; background: #f5f6fa; }
header { display: flex; align-items: center; gap: 16px; padding: 12px 24px; background: #fff;
         border-bottom: 1px solid #e4e4e4; position: sticky; top: 0; }
header nav a { margin-right: 12px; color: #363e68; text-decoration: none; }
header nav a.on { color: #e4393c; border-bottom: 2px solid #e4393c; }
.filters { padding: 8px 24px; color: #808080; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(230px, 1fr));
        gap: 16px; padding: 16px 24px; }
.card { background: #fff; border-radius: 6px; box-shadow: 0 1px 3px rgba(0,0,0,.12);
        overflow: hidden; transition: box-shadow .2s; }
.card:hover { box-shadow: 0 4px 12px rgba(0,0,0,.18); }
.sample { height: 110px; display: flex; align-items: center; justify-content: center;
          font-size: 30px; background: linear-gradient(135deg, #eef1fb, #fdfdff); }
.card h3 { margin: 10px 12px 2px; font-size: 15px; }
.card p { margin: 0 12px 8px; color: #808080; font-size: 12px; }
.card .actions { display: flex; justify-content: space-between; padding: 0 12px 12px; }
.card button { border: 0; border-radius: 4px; padding: 4px 14px; background: #1c2340;
               color: #fff; cursor: pointer; }
.card .tag { font-size: 12px; color: #363e68; background: #eaeaea; padding: 2px 8px;
             border-radius: 10px; }
"""


def page_html():
    cards = []
    for i in range(40):
        name = FONT_NAMES[i % len(FONT_NAMES)] + (" Bold" if i >= len(FONT_NAMES) else "")
        cards.append(
            f'<article class="card" data-id="{1000 + i}">'
            f'<div class="sample">Aa 永字八法 {i}</div>'
            f"<h3>{name}</h3>"
            f"<p>简体中文 · {8 + i % 5} 款字重 · 可免费商用 · 更新于 2024-0{1 + i % 9}-1{i % 10}</p>"
            f'<div class="actions"><span class="tag">{"黑体" if i % 2 else "宋体"}</span>'
            f"<button>下载安装</button></div></article>"
        )
    tabs = "".join(
        f'<a href="#"{" class=on" if t == "全部字体" else ""}>{t}</a>'
        for t in ("全部字体", "中文字体", "英文字体", "图形字体", "我的收藏")
    )
    # The marker goes out in a task after the frame that showed the cards in the web font.
    return (
        '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>字体目录</title>'
        '<link rel="stylesheet" href="/static/catalogue.css"></head><body>'
        f'<header><strong>字体目录</strong><nav>{tabs}</nav></header>'
        '<div class="filters">共 40 款 · 按热度排序</div>'
        f'<main class="grid">{"".join(cards)}</main>'
        "<script>document.fonts.load('30px \"Catalogue Sans\"', 'Aa').then(function () {"
        " requestAnimationFrame(function () { setTimeout(function () {"
        " fetch('/painted?view=' + innerWidth + 'x' + innerHeight, {cache: 'no-store'});"
        " }, 0); }); });</script>"
        "</body></html>"
    )


def pick_font():
    preferred = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    if os.path.isfile(preferred):
        return preferred
    for folder, _, files in sorted(os.walk("/usr/share/fonts")):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.lower().endswith(".ttf") and os.path.getsize(path) < (2 << 20):
                return path
    sys.exit("no TrueType font under /usr/share/fonts")


class Site:
    """The page's server; remembers when each path was asked for."""

    def __init__(self, font_path):
        with open(font_path, "rb") as font:
            self.resources = {
                "/ziti": (page_html().encode(), "text/html; charset=utf-8"),
                "/static/catalogue.css": (CSS.encode(), "text/css"),
                "/static/face.ttf": (font.read(), "font/ttf"),
                "/painted": (b"", "text/plain"),
            }
        self.cond = threading.Condition()
        self.events = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                path, _, query = self.path.partition("?")
                site.record(path, query)
                body, kind = site.resources.get(path, (None, None))
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def base(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}/"

    def record(self, path, query):
        with self.cond:
            self.events.append((time.monotonic(), path, query))
            self.cond.notify_all()

    def reset(self):
        with self.cond:
            self.events.clear()

    def first(self, path):
        with self.cond:
            return next((t for t, p, _ in self.events if p == path), None)

    def wait_for(self, path, deadline, alive):
        with self.cond:
            while True:
                found = next((t for t, p, _ in self.events if p == path), None)
                if found is not None or time.monotonic() >= deadline or not alive():
                    return found
                self.cond.wait(0.1)

    def view_size(self):
        """The size of the view that asked for the marker, as (width, height)."""
        with self.cond:
            query = next((q for _, p, q in self.events if p == "/painted"), "")
        width, _, height = query.removeprefix("view=").partition("x")
        return int(width), int(height)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def proc_table():
    """pid -> (ppid, start time in ticks); the start time tells a reused pid apart."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        table[int(entry)] = (int(fields[1]), int(fields[19]))
    return table


def descendants(root):
    table = proc_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in table:
            found.append((pid, table[pid][1]))
        todo.extend(children.get(pid, []))
    return found


def process_name(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()


def status_kib(path, key):
    with open(path) as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def tree_memory(root):
    """Program name -> [RSS KiB, PSS KiB, processes] over the process and its descendants."""
    memory = {}
    for pid, _ in descendants(root):
        try:
            name = process_name(pid)
            rss = status_kib(f"/proc/{pid}/status", "VmRSS:")
            pss = status_kib(f"/proc/{pid}/smaps_rollup", "Pss:")
        except OSError:
            continue
        entry = memory.setdefault(name, [0, 0, 0])
        entry[0] += rss
        entry[1] += pss
        entry[2] += 1
    return memory


def alive(pid, start):
    table = proc_table()
    return pid in table and table[pid][1] == start


def reap_orphans():
    # As subreaper the orphaned WebKit processes become our children once their parent ends.
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_tree(proc, tree, grace=10.0):
    """SIGTERM to the program, then wait until it and every process it started are gone."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        print(f"  pid {proc.pid} ignored SIGTERM for {grace:.0f} s: killed", file=sys.stderr)
        proc.kill()
        proc.wait()
    deadline = time.monotonic() + grace
    left = tree
    while True:
        reap_orphans()
        left = [(pid, start) for pid, start in left if alive(pid, start)]
        if not left or time.monotonic() >= deadline:
            break
        time.sleep(0.02)
    for pid, _ in left:
        print(f"  {process_name(pid)} ({pid}) outlived its program: killed", file=sys.stderr)
        os.kill(pid, signal.SIGKILL)
    time.sleep(0.1)
    reap_orphans()


def private_environment(root):
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[key] = path
    # Never the real session's bus or display.
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def lumvane_command(program, root, base):
    # A program folder of its own: lumvane keeps cookies and web caches there.
    folder = os.path.join(root, "program")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        source = os.path.dirname(program)
        for name in (os.path.basename(program),) + HELPER_LIBRARIES:
            shutil.copy2(os.path.join(source, name), folder)
    return [os.path.join(folder, os.path.basename(program))], {"ZANDREL_CATALOGUE_URL": base}


def minibrowser_command(program, root, base):
    return [program, base + FIRST_PAGE], {}


def run_round(label, command_for, program, root, site, timeout, settle, extra_env):
    env = private_environment(root)
    command, extra = command_for(program, root, site.base)
    env.update(extra)
    env.update(extra_env)
    site.reset()
    with open(os.path.join(root, "output.log"), "wb") as log:
        started = time.monotonic()
        proc = subprocess.Popen(command, env=env, cwd=root, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT)
        tree = []
        try:
            painted = site.wait_for("/painted", started + timeout, lambda: proc.poll() is None)
            page = site.first("/ziti")
            if painted is None:
                raise RuntimeError(f"{label}: no marker request within {timeout:.0f} s "
                                   f"(exit status {proc.poll()}); see {log.name}")
            time.sleep(settle)
            tree = descendants(proc.pid)
            memory = tree_memory(proc.pid)
        finally:
            tree = tree or descendants(proc.pid)
            end_tree(proc, tree)
    return {
        "view": site.view_size(),
        "page": (page - started) * 1000,
        "painted": (painted - started) * 1000,
        "rss": sum(m[0] for m in memory.values()) / 1024,
        "pss": sum(m[1] for m in memory.values()) / 1024,
        "parts": memory,
    }


def describe(parts):
    short = {"WebKitWebProcess": "web", "WebKitNetworkProcess": "net", "WebKitGPUProcess": "gpu"}
    return " + ".join(f"{short.get(name, name)}{f' ({count})' if count > 1 else ''} {rss / 1024:.0f}"
                      for name, (rss, _, count) in sorted(parts.items(),
                                                          key=lambda item: -item[1][0]))


def load_text():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("lumvane", help="lumvane in its program folder (lumcore.so beside it)")
    parser.add_argument("--minibrowser", default=MINIBROWSER)
    parser.add_argument("--peer-window-size", required=True, metavar="SO",
                        help="peer_window_size.so, preloaded into MiniBrowser (see above)")
    parser.add_argument("--renderer-probe", required=True, metavar="PROGRAM",
                        help="renderer_probe: prints whether lumvane's view composites here")
    parser.add_argument("--rounds", type=int, default=5, help="measured rounds of each program")
    parser.add_argument("--warmup", type=int, default=1,
                        help="unmeasured rounds of each first (at least 1: it learns the views)")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds after the marker before memory is read")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--cold", action="store_true",
                        help="new XDG and program folders for every round")
    args = parser.parse_args()
    if args.warmup < 1:
        parser.error("--warmup must be at least 1: the warm-up round learns the views' sizes")

    if not os.environ.get("DISPLAY"):
        sys.exit("needs a display: run through tests/support/with-desktop.sh")
    lumvane = os.path.realpath(args.lumvane)
    helpers = [os.path.join(os.path.dirname(lumvane), name) for name in HELPER_LIBRARIES]
    for path in [lumvane, args.minibrowser, args.peer_window_size, args.renderer_probe] + helpers:
        if not os.path.isfile(path):
            sys.exit(f"missing {path}")

    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("prctl(PR_SET_CHILD_SUBREAPER) failed")
    # A SIGTERM to the bench still ends every program it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    programs = {
        "lumvane": (lumvane_command, lumvane),
        "MiniBrowser": (minibrowser_command, args.minibrowser),
    }
    site = Site(pick_font())
    work = tempfile.mkdtemp(prefix="zandrel-startup-bench-")
    results = {name: [] for name in programs}
    views = {}
    renderer = subprocess.run([args.renderer_probe], check=True, capture_output=True,
                              text=True).stdout.strip()
    # The drawing lumvane picks for this machine, given to its peer too.
    peer_drawing = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"} if renderer == "software" else {}
    print(f"renderer: {renderer}; both views draw "
          f"{'without compositing' if peer_drawing else 'as the engine chooses'}")
    peer_env = {}
    print(f"page {site.base}{FIRST_PAGE}: 40 cards, stylesheet, web font; "
          f"{args.rounds} rounds each after {args.warmup} warm-up, alternating; "
          f"{'cold' if args.cold else 'warm'} folders")
    print(f"before: {load_text()}")
    print(f"{'round':<9}{'program':<13}{'page req ms':>12}{'painted ms':>12}"
          f"{'RSS MiB':>10}{'PSS MiB':>10}   view, RSS by process (MiB)")
    try:
        for number in range(-args.warmup, args.rounds):
            # ABBA order, so that a drift in the machine's load weighs on both alike.
            order = list(programs) if number % 2 == 0 else list(reversed(list(programs)))
            for name in order:
                command_for, program = programs[name]
                root = os.path.join(work, name)
                if args.cold:
                    shutil.rmtree(root, ignore_errors=True)
                result = run_round(name, command_for, program, root, site, args.timeout,
                                   args.settle,
                                   {**peer_drawing, **peer_env} if name == "MiniBrowser" else {})
                tag = "warm-up" if number < 0 else str(number + 1)
                width, height = result["view"]
                print(f"{tag:<9}{name:<13}{result['page']:>12.0f}{result['painted']:>12.0f}"
                      f"{result['rss']:>10.1f}{result['pss']:>10.1f}   "
                      f"view {width}x{height}: {describe(result['parts'])}", flush=True)
                if number < 0 or name == "lumvane":
                    views[name] = result["view"]
                if number >= 0:
                    if result["view"] != views["lumvane"]:
                        sys.exit(f"{name}'s view is {width}x{height}, lumvane's "
                                 f"{'x'.join(map(str, views['lumvane']))}: not the same page size")
                    results[name].append(result)
            if not peer_env:
                grow = [ours - theirs
                        for ours, theirs in zip(views["lumvane"], views["MiniBrowser"])]
                peer_env = {"LD_PRELOAD": os.path.realpath(args.peer_window_size),
                            "ZANDREL_BENCH_GROW_WINDOW": f"{grow[0]}x{grow[1]}"}
                print(f"MiniBrowser's window grows by {grow[0]}x{grow[1]} from now on, so that "
                      f"its view is lumvane's {'x'.join(map(str, views['lumvane']))}", flush=True)
    finally:
        site.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"after:  {load_text()}")

    medians = {name: {key: statistics.median(r[key] for r in rounds)
                      for key in ("page", "painted", "rss", "pss")}
               for name, rounds in results.items()}
    print("\nmedians")
    for name, median in medians.items():
        print(f"  {name:<13} page request {median['page']:6.0f} ms   painted {median['painted']:6.0f} ms"
              f"   RSS {median['rss']:6.1f} MiB   PSS {median['pss']:6.1f} MiB")
    ours, theirs = medians["lumvane"], medians["MiniBrowser"]
    time_ratio = ours["painted"] / theirs["painted"]
    rss_ratio = ours["rss"] / theirs["rss"]
    print("lumvane / MiniBrowser")
    print(f"  time to painted marker {time_ratio:5.2f}x  (goal <= {TIME_GOAL:.2f}x: "
          f"{'met' if time_ratio <= TIME_GOAL else 'missed'})")
    # Each round's two runs sit side by side in time, so their ratio shrugs off a drifting load.
    def paired(key):
        return statistics.median(a[key] / b[key]
                                 for a, b in zip(results["lumvane"], results["MiniBrowser"]))
    print(f"  same, median of the rounds' own ratios {paired('painted'):5.2f}x")
    print(f"  time to page request   {ours['page'] / theirs['page']:5.2f}x")
    print(f"  resident memory (RSS)  {rss_ratio:5.2f}x  (goal <= {MEMORY_GOAL:.2f}x: "
          f"{'met' if rss_ratio <= MEMORY_GOAL else 'missed'})")
    print(f"  same, median of the rounds' own ratios {paired('rss'):5.2f}x")
    print(f"  proportional (PSS)     {ours['pss'] / theirs['pss']:5.2f}x")
    print(f"TABLE|start-up to first painted page|MiniBrowser|{paired('painted'):.2f}x the time"
          f"|<= {TIME_GOAL:.2f}x")
    print(f"TABLE|start-up memory (RSS, program and its WebKit processes)|MiniBrowser"
          f"|{paired('rss'):.2f}x|<= {MEMORY_GOAL:.2f}x")


if __name__ == "__main__":
    main()
