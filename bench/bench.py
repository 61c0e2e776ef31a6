#!/usr/bin/env python3
# Benchmark harness: builds its fixtures, times oxbrel against its baselines in
# the same run and prints one table of medians and ratios.
"""Usage: bench.py --oxbrel PATH [options]  (bench/run.sh builds and calls this)."""

import argparse
import collections
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20

# Path-based attribute queries; fstat on an open descriptor is not one.
ATTRIBUTE_SYSCALLS = {"stat", "lstat", "newfstatat", "statx", "stat64", "lstat64", "fstatat64"}


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in units:
        return int(text[:-1]) * units[text[-1:].upper()]
    return int(text)


def size_text(size):
    for unit, factor in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= factor and size % factor == 0:
            return f"{size // factor} {unit}"
    return f"{size} B"


def log(message):
    print(message, file=sys.stderr, flush=True)


def run_checked(argv, **kwargs):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{shlex.join(argv)} failed ({result.returncode}):\n"
                           + result.stderr.decode(errors="replace"))
    return result.stdout


class Timer:
    """Times named commands in rounds; within a round every command runs its
    batch, so slow drift of the machine spreads over all of them alike."""

    def __init__(self, rounds, runs, warmup, use_hyperfine, workdir):
        self.rounds, self.runs, self.warmup = rounds, runs, warmup
        self.hyperfine = shutil.which("hyperfine") if use_hyperfine else None
        self.workdir = workdir
        # Of the last measure: each command's median in each round.
        self.per_round = {}

    def measure(self, commands, cwd, env, ignore_status=False, runs=None):
        runs = runs or self.runs
        times = {name: [] for name in commands}
        self.per_round = {name: [] for name in commands}
        for _ in range(self.rounds):
            batch = {name: [] for name in commands}
            if self.hyperfine:
                self._round_hyperfine(commands, cwd, env, ignore_status, runs, batch)
            else:
                self._round_fallback(commands, cwd, env, ignore_status, runs, batch)
            for name, samples in batch.items():
                times[name].extend(samples)
                self.per_round[name].append(statistics.median(samples))
        return {name: statistics.median(samples) for name, samples in times.items()}

    def ratio(self, one, other):
        """The median of the per-round ratios of the last measure: a drift of
        the machine between rounds weighs on both sides of each ratio."""
        return statistics.median(a / b for a, b in zip(self.per_round[one], self.per_round[other]))

    def _round_hyperfine(self, commands, cwd, env, ignore_status, runs, times):
        export = os.path.join(self.workdir, "hyperfine.json")
        argv = [self.hyperfine, "-N", "--style", "none", "--warmup", str(self.warmup),
                "--runs", str(runs), "--export-json", export]
        if ignore_status:
            argv.append("-i")
        for name, command in commands.items():
            argv += ["--command-name", name, shlex.join(command)]
        run_checked(argv, cwd=cwd, env=env)
        with open(export) as file:
            for result in json.load(file)["results"]:
                times[result["command"]].extend(result["times"])

    def _round_fallback(self, commands, cwd, env, ignore_status, runs, times):
        for name, command in commands.items():
            for index in range(self.warmup + runs):
                start = time.perf_counter()
                status = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL).returncode
                elapsed = time.perf_counter() - start
                if status != 0 and not ignore_status:
                    raise RuntimeError(f"{name}: unexpected exit status {status}")
                if index >= self.warmup:
                    times[name].append(elapsed)


def compile_c(source, output):
    run_checked(["cc", "-O2", "-Wall", "-Wextra", "-Werror", "-o", output,
                 os.path.join(HERE, source)])


# Fewer rounds than this give figures but no verdict: one round on a shared
# machine (the smoke run) moves by more than the targets allow.
JUDGED_ROUNDS = 3


class Table:
    def __init__(self, judged=True):
        self.rows = []
        self.judged = judged

    def section(self, title):
        self.rows.append(("section", title))

    def value(self, label, value, target="", met=None):
        if met is None:
            verdict = ""
        elif not self.judged:
            verdict = "not judged"
        else:
            verdict = "met" if met else "MISSED"
        self.rows.append(("row", label, value, target, verdict))

    def print(self, out):
        width = max(len(row[1]) for row in self.rows if row[0] == "row") + 2
        vwidth = max(len(row[2]) for row in self.rows if row[0] == "row") + 2
        twidth = max([len(row[3]) for row in self.rows if row[0] == "row"] + [6]) + 2
        line = "-" * (width + vwidth + twidth + 8)
        print(line, file=out)
        print(f"{'measure':<{width}}{'median':>{vwidth}}  {'target':<{twidth}}result", file=out)
        for row in self.rows:
            if row[0] == "section":
                print(line, file=out)
                print(row[1], file=out)
            else:
                _, label, value, target, verdict = row
                print(f"{label:<{width}}{value:>{vwidth}}  {target:<{twidth}}{verdict}", file=out)
        print(line, file=out)


def ms(seconds):
    return f"{seconds * 1000:.2f} ms"


def environment(tmp, **extra):
    env = dict(os.environ)
    env.update(HOME=os.path.join(tmp, "home"), GIT_CONFIG_GLOBAL=os.path.join(tmp, "gitconfig"),
               GIT_CONFIG_NOSYSTEM="1", LC_ALL="C")
    env.update(extra)
    return env


def write_project_list(directory, entries):
    with open(os.path.join(directory, "project.list"), "w") as file:
        file.write("".join(entry + "\n" for entry in entries))


def listed_repositories(tmp, name, n):
    """N repositories under tmp/name and their project.list: root, env, paths."""
    root = os.path.join(tmp, name)
    env = environment(tmp)
    paths = make_repositories(root, n, env)
    write_project_list(root, paths)
    return root, env, paths


def make_repositories(root, count, env):
    template = os.path.join(root, "template")
    os.makedirs(template)
    for argv in (["git", "init", "-q", "-b", "main"], ["git", "add", "file"],
                 ["git", "-c", "user.name=bench", "-c", "user.email=bench@example.invalid",
                  "commit", "-q", "-m", "one"]):
        if argv[1] == "add":
            with open(os.path.join(template, "file"), "w") as file:
                file.write("content\n")
        run_checked(argv, cwd=template, env=env)
    # Never run, only copied: a 10,000-repository fixture is made faster without them.
    shutil.rmtree(os.path.join(template, ".git", "hooks"), ignore_errors=True)
    paths = []
    for index in range(count):
        path = os.path.join(root, "repos", f"r{index:04d}")
        shutil.copytree(template, path, symlinks=True)
        paths.append(path)
    return paths


def scenario_many_projects(args, tmp, timer, table, oxbrel, floor):
    n = args.projects
    log(f"scenario 1: {n} repositories, rev-parse HEAD")
    root, env, paths = listed_repositories(tmp, "many", n)
    for path in paths:
        run_checked(["git", "config", "--global", "--add", "bench.repo", path], env=env)
    with open(os.path.join(root, "loop.sh"), "w") as file:
        file.write('while IFS= read -r d; do\n'
                   '  out=$(git -C "$d" rev-parse HEAD 2>&1) || echo "Error in $d"\n'
                   '  printf \'%s\\n\' "$out"\n'
                   'done < project.list\n')

    git_args = ["rev-parse", "HEAD"]
    commands = {
        "oxbrel": [oxbrel] + git_args,
        "floor": [floor] + git_args,
        "xargs": ["xargs", "-a", "project.list", "-I{}", "git", "-C", "{}"] + git_args,
        "shell loop": ["sh", "loop.sh"],
        "git for-each-repo": ["git", "for-each-repo", "--config=bench.repo"] + git_args,
    }
    if shutil.which("mr"):
        with open(os.path.join(env["HOME"], ".mrconfig"), "w") as file:
            for path in paths:
                file.write(f"[{path}]\ncheckout = false\n\n")
        commands["mr run"] = ["mr", "-d", os.path.join(root, "repos"), "run", "git"] + git_args

    # Every contender must do the job before its time counts.
    expected = run_checked(commands["floor"], cwd=root, env=env)
    if run_checked(commands["oxbrel"], cwd=root, env=env) != expected:
        raise RuntimeError("oxbrel and the floor wrote different output")
    head = expected.split(b"\n")[0]
    for name, command in commands.items():
        output = run_checked(command, cwd=root, env=env)
        if output.count(head) != n:
            raise RuntimeError(f"{name} did not report {n} commits")

    medians = timer.measure(commands, root, env)
    table.section(f"1. Many projects: rev-parse HEAD in N = {n} repositories")
    for name, median in medians.items():
        table.value(f"  {name}", ms(median))
    peers = {name: value for name, value in medians.items() if name not in ("oxbrel", "floor")}
    fastest = min(peers, key=peers.get)
    to_floor = medians["oxbrel"] / medians["floor"]
    to_peer = medians["oxbrel"] / peers[fastest]
    per_project = (medians["oxbrel"] - medians["floor"]) / n * 1e6
    table.value("  oxbrel / floor", f"{to_floor:.3f}", "<= 1.02", to_floor <= 1.02)
    table.value(f"  oxbrel / fastest peer ({fastest})", f"{to_peer:.3f}", "<= 0.95",
                to_peer <= 0.95)
    table.value("  (oxbrel - floor) / N", f"{per_project:.1f} us", "< 30 us", per_project < 30)


def concurrent_peers(jobs, git_args, repos_dir):
    """What a user would run instead to run git in every project, N at once."""
    peers = {
        f"xargs -P {jobs}": ["xargs", "-a", "project.list", "-P", str(jobs), "-I{}", "git", "-C",
                             "{}"] + git_args,
    }
    if shutil.which("parallel"):
        peers[f"parallel -k -j {jobs}"] = ["parallel", "--will-cite", "-k", "-j", str(jobs), "git",
                                           "-C", "{}"] + git_args + ["::::", "project.list"]
    if shutil.which("mr"):
        peers[f"mr -j {jobs}"] = ["mr", "-j", str(jobs), "-d", repos_dir, "run", "git"] + git_args
    return peers


def write_mr_config(env, paths):
    with open(os.path.join(env["HOME"], ".mrconfig"), "a") as file:
        for path in paths:
            file.write(f"[{path}]\ncheckout = false\n\n")


def check_reports(commands, cwd, env, head, n):
    for name, command in commands.items():
        output = run_checked(command, cwd=cwd, env=env)
        if output.count(head) != n:
            raise RuntimeError(f"{name} did not report {n} commits")


def scenario_concurrent(args, tmp, timer, table, oxbrel, floor_jobs):
    n = args.projects
    cpus = os.cpu_count() or 1
    chosen = min(8, cpus)
    log(f"scenario 5: {n} repositories, rev-parse HEAD, {chosen} and {cpus} at once")
    root, env, paths = listed_repositories(tmp, "concurrent", n)
    write_mr_config(env, paths)
    git_args = ["rev-parse", "HEAD"]
    sequential = run_checked([oxbrel] + git_args, cwd=root, env=env)
    head = sequential.split(b"\n")[0]
    for label, jobs in (("0", chosen), (str(cpus), cpus)):
        # env wraps oxbrel and the floor alike, so its start cancels out.
        commands = {
            "oxbrel one at a time": ["env", "OXBREL_JOBS=1", oxbrel] + git_args,
            f"oxbrel OXBREL_JOBS={label}": ["env", f"OXBREL_JOBS={label}", oxbrel] + git_args,
            f"floor -j {jobs}": ["env", "OXBREL_JOBS=1", floor_jobs, str(jobs)] + git_args,
        }
        for name in list(commands)[1:]:
            if run_checked(commands[name], cwd=root, env=env) != sequential:
                raise RuntimeError(f"{name} wrote other bytes than the run one at a time")
        peers = concurrent_peers(jobs, git_args, os.path.join(root, "repos"))
        check_reports(peers, root, env, head, n)
        commands.update(peers)
        medians = timer.measure(commands, root, env)
        table.section(f"5. Concurrent: rev-parse HEAD in N = {n} repositories, {jobs} at once "
                      f"(OXBREL_JOBS={label})")
        for name, median in medians.items():
            table.value(f"  {name}", ms(median))
        ours = medians[f"oxbrel OXBREL_JOBS={label}"]
        to_floor = timer.ratio(f"oxbrel OXBREL_JOBS={label}", f"floor -j {jobs}")
        table.value("  oxbrel / concurrent floor", f"{to_floor:.3f}", "<= 1.05", to_floor <= 1.05)
        to_xargs = ours / medians[f"xargs -P {jobs}"]
        table.value(f"  oxbrel / xargs -P {jobs}", f"{to_xargs:.3f}", "<= 0.7", to_xargs <= 0.7)
        for peer in (f"parallel -k -j {jobs}", f"mr -j {jobs}"):
            if peer in medians:
                ahead = medians[peer] / ours
                table.value(f"  {peer} / oxbrel", f"{ahead:.2f}", ">= 4", ahead >= 4)
        table.value("  one at a time / oxbrel", f"{medians['oxbrel one at a time'] / ours:.2f}")


def scenario_slow_git(args, tmp, timer, table, oxbrel, floor_jobs):
    n, jobs, delay = args.slow_projects, 8, 0.2
    log(f"scenario 6: {n} repositories whose git takes {delay} s, {jobs} at once")
    root = os.path.join(tmp, "slow")
    bindir = os.path.join(root, "bin")
    os.makedirs(bindir)
    real_git = shutil.which("git")
    with open(os.path.join(bindir, "git"), "w") as file:
        file.write(f'#!/bin/sh\nsleep {delay}\nexec {shlex.quote(real_git)} "$@"\n')
    os.chmod(os.path.join(bindir, "git"), 0o755)
    env = environment(tmp)
    paths = make_repositories(root, n, env)
    env["PATH"] = bindir + os.pathsep + env["PATH"]
    write_project_list(root, paths)
    write_mr_config(env, paths)
    git_args = ["rev-parse", "HEAD"]
    commands = {
        f"oxbrel OXBREL_JOBS={jobs}": ["env", f"OXBREL_JOBS={jobs}", oxbrel] + git_args,
        f"floor -j {jobs}": ["env", "OXBREL_JOBS=1", floor_jobs, str(jobs)] + git_args,
    }
    commands.update(concurrent_peers(jobs, git_args, os.path.join(root, "repos")))
    head = run_checked(commands[f"floor -j {jobs}"], cwd=root, env=env).split(b"\n")[0]
    check_reports(commands, root, env, head, n)
    medians = timer.measure(commands, root, env, runs=max(2, timer.runs // 3))
    ideal = n / jobs * delay
    table.section(f"6. Slow git: {n} repositories, {delay} s each, {jobs} at once "
                  f"(ideal {ideal:.2f} s)")
    for name, median in medians.items():
        table.value(f"  {name}", ms(median))
    ours = medians[f"oxbrel OXBREL_JOBS={jobs}"]
    table.value("  oxbrel / ideal", f"{ours / ideal:.3f}", "<= 1.08", ours / ideal <= 1.08)
    for peer in (f"parallel -k -j {jobs}", f"mr -j {jobs}"):
        if peer in medians:
            table.value(f"  {peer} / oxbrel", f"{medians[peer] / ours:.2f}", "> 1",
                        medians[peer] > ours)


def scenario_concurrent_flood(args, tmp, table, oxbrel, writer):
    size, jobs, window = args.flood_size, 4, MIB
    log(f"scenario 7: {jobs} x {size_text(size)} of output, {jobs} at once")
    root = os.path.join(tmp, "flood")
    bindir = os.path.join(root, "bin")
    os.makedirs(bindir)
    shutil.copy(writer, os.path.join(bindir, "git"))
    names = [f"p{i}" for i in range(jobs)]
    for name in names:
        os.makedirs(os.path.join(root, name, ".git"))
    write_project_list(root, names)
    env = environment(tmp, PATH=bindir + os.pathsep + os.environ["PATH"], OXBREL_JOBS=str(jobs))
    check = subprocess.run([oxbrel, str(size)], cwd=root, env=env, stdout=subprocess.PIPE)
    if check.returncode != 0 or len(check.stdout) != jobs * (size + 1):
        raise RuntimeError(f"oxbrel passed {len(check.stdout)} bytes, not {jobs} x ({size} + 1)")
    peak = peak_rss_kib([oxbrel, str(size)], root, env, args.rss_runs) * 1024
    bound = size + (jobs - 1) * window
    table.section(f"7. Concurrent large output: {jobs} x {size_text(size)}, {jobs} at once")
    table.value("  oxbrel peak RSS (max of runs)", f"{peak / MIB:.1f} MiB",
                f"<= {(bound + 8 * MIB) / MIB:.1f} MiB", peak <= bound + 8 * MIB)
    table.value("  peak RSS - (largest + 3 windows)", f"{(peak - bound) / MIB:.1f} MiB")


def scenario_wide(args, tmp, timer, table, oxbrel, floor_jobs):
    n, jobs = args.wide_projects, 2
    log(f"scenario 10: {n} repositories, rev-parse HEAD, {jobs} at once on {jobs} processors")
    root, env, paths = listed_repositories(tmp, "wide", n)
    git_args = ["rev-parse", "HEAD"]
    # Both held to the same two processors; OXBREL_JOBS=0 chooses 2 from them.
    cpus = sorted(os.sched_getaffinity(0))[:jobs] if hasattr(os, "sched_getaffinity") else []
    pin = (["taskset", "-c", ",".join(map(str, cpus))]
           if len(cpus) == jobs and shutil.which("taskset") else [])
    commands = {
        "oxbrel OXBREL_JOBS=0": pin + ["env", "OXBREL_JOBS=0", oxbrel] + git_args,
        f"floor -j {jobs}": pin + ["env", "OXBREL_JOBS=1", floor_jobs, str(jobs)] + git_args,
    }
    if run_checked(commands["oxbrel OXBREL_JOBS=0"], cwd=root, env=env) != \
            run_checked(commands[f"floor -j {jobs}"], cwd=root, env=env):
        raise RuntimeError("oxbrel and the concurrent floor wrote different output")
    medians = timer.measure(commands, root, env, runs=max(2, timer.runs // 3))
    where = f"on {jobs} processors" if pin else "unpinned: taskset or CPUs missing"
    table.section(f"10. Many at once: rev-parse HEAD in N = {n} repositories, {jobs} at once, "
                  f"{where}")
    for name, median in medians.items():
        table.value(f"  {name}", ms(median))
    to_floor = timer.ratio("oxbrel OXBREL_JOBS=0", f"floor -j {jobs}")
    table.value("  oxbrel / concurrent floor", f"{to_floor:.3f}", "<= 1.05", to_floor <= 1.05)


def peak_rss_kib(command, cwd, env, times):
    """Largest resident set of `times` runs, in KiB, from /usr/bin/time."""
    report = os.path.join(cwd, "rss.txt")
    peaks = []
    for _ in range(times):
        with open(os.devnull, "wb") as null:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=cwd,
                           env=env, stdout=null, check=True)
        with open(report) as file:
            peaks.append(int(file.read().split()[-1]))
    return max(peaks)


def scenario_with_variable(args, tmp, timer, table, oxbrel, number, title, label, assignment,
                           check=None, alone_target=None):
    """What one variable costs: scenario 5's job, 8 at once and one at a time,
    each with the variable and without, all in one batch. assignment(root)
    gives the NAME=value to set; check(root, name), when given, looks at what
    a run with it left behind; the run one at a time is judged only against
    alone_target."""
    n = args.projects
    jobs = min(8, os.cpu_count() or 1)
    log(f"scenario {number}: {n} repositories, rev-parse HEAD, {jobs} at once, "
        f"with and without {label}")
    root, env, _ = listed_repositories(tmp, f"scenario-{number}", n)
    setting = assignment(root)
    git_args = ["rev-parse", "HEAD"]
    at_once, alone = f"OXBREL_JOBS={jobs}", "one at a time"
    # env wraps every command, so its start cancels out.
    commands = {
        at_once: ["env", f"OXBREL_JOBS={jobs}", oxbrel] + git_args,
        f"{at_once} {label}": ["env", f"OXBREL_JOBS={jobs}", setting, oxbrel] + git_args,
        alone: ["env", "OXBREL_JOBS=1", oxbrel] + git_args,
        f"{alone} {label}": ["env", "OXBREL_JOBS=1", setting, oxbrel] + git_args,
    }
    expected = run_checked(commands[alone], cwd=root, env=env)
    for name, command in commands.items():
        if run_checked(command, cwd=root, env=env) != expected:
            raise RuntimeError(f"{name} wrote other bytes than the run without {label}")
        if check and name.endswith(label):
            check(root, name)
    medians = timer.measure(commands, root, env)
    table.section(f"{number}. {title}: rev-parse HEAD in N = {n} repositories, with {label} "
                  "and without")
    for name, median in medians.items():
        table.value(f"  {name}", ms(median))
    for mode, target in ((at_once, 1.05), (alone, alone_target)):
        ratio = medians[f"{mode} {label}"] / medians[mode]
        where = f"{jobs} at once" if mode == at_once else alone
        if target is None:
            table.value(f"  with / without, {where}", f"{ratio:.3f}")
        else:
            table.value(f"  with / without, {where}", f"{ratio:.3f}", f"<= {target}",
                        ratio <= target)


def scenario_time_limit(args, tmp, timer, table, oxbrel):
    scenario_with_variable(args, tmp, timer, table, oxbrel, 8, "Time limit", "OXBREL_TIMEOUT=600",
                           lambda root: "OXBREL_TIMEOUT=600")


class IdleProcesses:
    """count sleeping processes beside the measured runs, as on a desktop or
    a build host: a limited run that walked every process of the machine
    would pay for each of them."""

    def __init__(self, count):
        self.count = count
        self.processes = []

    def __enter__(self):
        for _ in range(self.count):
            self.processes.append(subprocess.Popen(["sleep", "3600"], stdin=subprocess.DEVNULL))
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()


def scenario_limit_cost(args, tmp, timer, table, oxbrel):
    n = args.projects
    jobs = min(8, os.cpu_count() or 1)
    idle = args.idle_processes
    log(f"scenario 15: {n} repositories, rev-parse HEAD, one at a time and {jobs} at once, "
        f"with and without a limit, {idle} idle processes beside")
    root, env, paths = listed_repositories(tmp, "limit-cost", n)
    git_args = ["rev-parse", "HEAD"]
    # env wraps every command, so its start cancels out.
    commands = {
        "one at a time": ["env", "OXBREL_JOBS=1", oxbrel] + git_args,
        "one at a time OXBREL_TIMEOUT=600": ["env", "OXBREL_JOBS=1", "OXBREL_TIMEOUT=600",
                                             oxbrel] + git_args,
        f"OXBREL_JOBS={jobs}": ["env", f"OXBREL_JOBS={jobs}", oxbrel] + git_args,
        f"OXBREL_JOBS={jobs} OXBREL_TIMEOUT=600": ["env", f"OXBREL_JOBS={jobs}",
                                                   "OXBREL_TIMEOUT=600", oxbrel] + git_args,
    }
    expected = run_checked(commands["one at a time"], cwd=root, env=env)
    for name, command in commands.items():
        if run_checked(command, cwd=root, env=env) != expected:
            raise RuntimeError(f"{name} wrote other bytes than the run without a limit")
    with IdleProcesses(idle):
        medians = timer.measure(commands, root, env)
        alone = timer.ratio("one at a time OXBREL_TIMEOUT=600", "one at a time")
        together = timer.ratio(f"OXBREL_JOBS={jobs} OXBREL_TIMEOUT=600", f"OXBREL_JOBS={jobs}")
    table.section(f"15. A limit's cost: rev-parse HEAD in N = {n} repositories, with "
                  f"OXBREL_TIMEOUT=600 and without, {idle} idle processes beside")
    for name, median in medians.items():
        table.value(f"  {name}", ms(median))
    table.value("  limited / unlimited, one at a time", f"{alone:.3f}", "<= 1.05", alone <= 1.05)
    table.value(f"  limited / unlimited, {jobs} at once", f"{together:.3f}", "<= 1.05",
                together <= 1.05)


def scenario_record(args, tmp, timer, table, oxbrel):
    def record(root):
        return os.path.join(root, "runs.jsonl")

    def every_run_ok(root, name):
        with open(record(root)) as file:
            lines = [json.loads(line) for line in file]
        if len(lines) != args.projects or any(line["result"] != "ok" for line in lines):
            raise RuntimeError(f"{name} did not record every run as ok")

    scenario_with_variable(args, tmp, timer, table, oxbrel, 9, "Record", "OXBREL_RECORD",
                           lambda root: f"OXBREL_RECORD={record(root)}", every_run_ok,
                           alone_target=1.05)


def writer_project(tmp, name, writer):
    """A directory tmp/name with one project whose git (the writer) writes as many
    bytes as its argument says; returns it and the environment to run in."""
    root = os.path.join(tmp, name)
    bindir = os.path.join(root, "bin")
    os.makedirs(os.path.join(root, "project", ".git"))
    os.makedirs(bindir)
    shutil.copy(writer, os.path.join(bindir, "git"))
    write_project_list(root, ["project"])
    return root, environment(tmp, PATH=bindir + os.pathsep + os.environ["PATH"])


def check_passes_whole(oxbrel, root, env, size, variable, value):
    """The tool, with the variable set, passes the size's bytes and its block's newline."""
    check = subprocess.run([oxbrel, str(size)], cwd=root, env=dict(env, **{variable: value}),
                           stdout=subprocess.PIPE)
    if check.returncode != 0 or len(check.stdout) != size + 1:
        raise RuntimeError(f"oxbrel ({variable}={value}) passed {len(check.stdout)} bytes, "
                           f"not {size} + 1")


def scenario_large_output(args, tmp, timer, table, oxbrel, writer, collect):
    root, env = writer_project(tmp, "large-output", writer)
    for size in args.sizes:
        log(f"scenario 2: {size_text(size)} of output")
        for jobs in ("1", "2"):
            check_passes_whole(oxbrel, root, env, size, "OXBREL_JOBS", jobs)
        # The same shell wraps every contender, so its start-up cancels out.
        # The collect floor reads and holds the whole output as the tool does:
        # what that design costs on this machine, whoever implements it.
        commands = {
            "git-writer | cat > /dev/null": ["sh", "-c", f"git {size} | cat > /dev/null"],
            "git-writer | collect floor > /dev/null":
                ["sh", "-c", f"git {size} | {shlex.quote(collect)} > /dev/null"],
            "oxbrel | cat > /dev/null": ["sh", "-c", f"{shlex.quote(oxbrel)} {size} | cat > /dev/null"],
            "oxbrel > /dev/null": ["sh", "-c", f"{shlex.quote(oxbrel)} {size} > /dev/null"],
            "oxbrel OXBREL_JOBS=2 > /dev/null":
                ["sh", "-c", f"OXBREL_JOBS=2 {shlex.quote(oxbrel)} {size} > /dev/null"],
        }
        runs = max(3, timer.runs // 2) if size >= 1 << 30 else None
        medians = timer.measure(commands, root, env, runs=runs)
        table.section(f"2. Large output: {size_text(size)} from a stand-in git")
        for name, median in medians.items():
            table.value(f"  {name}", ms(median))
        # Against the streaming pipe for the record only: holding the whole
        # output is the design, and the collect floor is what it costs.
        pipe = "git-writer | cat > /dev/null"
        table.value("  oxbrel | cat / pipe", f"{timer.ratio('oxbrel | cat > /dev/null', pipe):.2f}")
        table.value("  oxbrel > /dev/null / pipe", f"{timer.ratio('oxbrel > /dev/null', pipe):.2f}")
        collect_floor = "git-writer | collect floor > /dev/null"
        for name in ("oxbrel > /dev/null", "oxbrel OXBREL_JOBS=2 > /dev/null"):
            to_collect = timer.ratio(name, collect_floor)
            table.value(f"  {name} / collect floor", f"{to_collect:.3f}", "<= 1.05",
                        to_collect <= 1.05)
        peak = peak_rss_kib([oxbrel, str(size)], root, env, args.rss_runs) * 1024
        limit = 1.05 * size + 16 * MIB
        table.value("  oxbrel peak RSS (max of runs)", f"{peak / MIB:.1f} MiB",
                    f"<= {limit / MIB:.1f} MiB", peak <= limit)
        table.value("  peak RSS - output", f"{(peak - size) / MIB:.1f} MiB")


def scenario_held_output(args, tmp, timer, table, oxbrel, writer, collect):
    big, mid = args.held_size, args.held_size // 2
    log(f"scenario 11: two outputs of {size_text(big)}, and one of {size_text(mid)}")
    root = os.path.join(tmp, "held-output")
    bindir = os.path.join(root, "bin")
    os.makedirs(bindir)
    shutil.copy(writer, os.path.join(bindir, "git"))
    for name in ("two", "one"):
        os.makedirs(os.path.join(root, name, "a", ".git"))
        if name == "two":
            os.makedirs(os.path.join(root, name, "b", ".git"))
        write_project_list(os.path.join(root, name), ["a", "b"] if name == "two" else ["a"])
    env = environment(tmp, PATH=bindir + os.pathsep + os.environ["PATH"])
    two = os.path.join(root, "two")
    peaks = {}
    for jobs in ("1", "2"):
        counted = run_checked(["sh", "-c", f"{shlex.quote(oxbrel)} {big} | wc -c"], cwd=two,
                              env=dict(env, OXBREL_JOBS=jobs))
        if int(counted) != 2 * (big + 1):
            raise RuntimeError(f"oxbrel (OXBREL_JOBS={jobs}) passed {int(counted)} bytes, "
                               f"not 2 x ({big} + 1)")
        peaks[jobs] = peak_rss_kib([oxbrel, str(big)], two, dict(env, OXBREL_JOBS=jobs),
                                   args.rss_runs) * 1024
    one = os.path.join(root, "one")
    # The same shell wraps every contender, so its start-up cancels out.
    commands = {
        "git-writer | collect floor > /dev/null":
            ["sh", "-c", f"git {mid} | {shlex.quote(collect)} > /dev/null"],
        "oxbrel > /dev/null": ["sh", "-c", f"{shlex.quote(oxbrel)} {mid} > /dev/null"],
        "oxbrel OXBREL_JOBS=2 > /dev/null":
            ["sh", "-c", f"OXBREL_JOBS=2 {shlex.quote(oxbrel)} {mid} > /dev/null"],
    }
    medians = timer.measure(commands, one, env)
    table.section(f"11. Held output: two of {size_text(big)}, and one of {size_text(mid)}, "
                  f"held in {env.get('TMPDIR') or '/var/tmp'}")
    for jobs, peak in peaks.items():
        name = "one at a time" if jobs == "1" else f"OXBREL_JOBS={jobs}"
        table.value(f"  peak RSS, two of {size_text(big)}, {name}", f"{peak / MIB:.1f} MiB",
                    "< 100 MiB", peak < 100 * MIB)
    for name, median in medians.items():
        table.value(f"  {size_text(mid)}: {name}", ms(median))
    collect_floor = "git-writer | collect floor > /dev/null"
    for name in ("oxbrel > /dev/null", "oxbrel OXBREL_JOBS=2 > /dev/null"):
        to_collect = timer.ratio(name, collect_floor)
        table.value(f"  {size_text(mid)}: {name} / collect floor", f"{to_collect:.3f}", "<= 1.05",
                    to_collect <= 1.05)


def scenario_streamed_output(args, tmp, timer, table, oxbrel, writer):
    size = args.stream_size
    log(f"scenario 12: {size_text(size)} of output, streamed one at a time")
    root, env = writer_project(tmp, "streamed-output", writer)
    check_passes_whole(oxbrel, root, env, size, "OXBREL_STREAM", "1")
    # The same shell wraps every contender, so its start-up cancels out.
    commands = {
        "git-writer | cat > /dev/null": ["sh", "-c", f"git {size} | cat > /dev/null"],
        "oxbrel OXBREL_STREAM=1 > /dev/null":
            ["sh", "-c", f"OXBREL_STREAM=1 {shlex.quote(oxbrel)} {size} > /dev/null"],
        "oxbrel > /dev/null": ["sh", "-c", f"{shlex.quote(oxbrel)} {size} > /dev/null"],
    }
    medians = timer.measure(commands, root, env)
    table.section(f"12. Streamed output: {size_text(size)} from a stand-in git, one at a time")
    for name, median in medians.items():
        table.value(f"  {name}", ms(median))
    streamed = timer.ratio("oxbrel OXBREL_STREAM=1 > /dev/null", "git-writer | cat > /dev/null")
    table.value("  OXBREL_STREAM=1 / pipe", f"{streamed:.3f}", "<= 1.05", streamed <= 1.05)
    held = timer.ratio("oxbrel > /dev/null", "git-writer | cat > /dev/null")
    table.value("  held / pipe", f"{held:.3f}")
    peak = peak_rss_kib(["env", "OXBREL_STREAM=1", oxbrel, str(size)], root, env, args.rss_runs)
    table.value("  OXBREL_STREAM=1 peak RSS (max of runs)", f"{peak / 1024:.1f} MiB",
                "<= 16 MiB", peak <= 16 * 1024)


def first_line_seconds(command, cwd, env):
    """From the start of command to the first line on its standard output."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    line = process.stdout.readline()
    elapsed = time.perf_counter() - start
    process.stdout.read()
    if process.wait() != 0 or line != b"first\n":
        raise RuntimeError(f"{shlex.join(command)}: first line {line!r}")
    return elapsed


def scenario_first_line(args, tmp, table, oxbrel):
    log("scenario 13: a line git writes before sleeping a second, streamed")
    root = os.path.join(tmp, "first-line")
    bindir = os.path.join(root, "bin")
    os.makedirs(bindir)
    git = os.path.join(bindir, "git")
    with open(git, "w") as file:
        file.write("#!/bin/sh\nprintf 'first\\n'\nsleep 1\nprintf 'second\\n'\n")
    os.chmod(git, 0o755)
    entries = []
    for name in ("a", "b"):
        os.makedirs(os.path.join(root, name, ".git"))
        entries.append(name)
    write_project_list(root, entries)
    env = environment(tmp, PATH=bindir + os.pathsep + os.environ["PATH"])
    table.section("13. First line: git writes a line, then sleeps 1 s (2 projects)")
    for label, extra in (("one at a time", {}), ("OXBREL_JOBS=2", {"OXBREL_JOBS": "2"})):
        samples = {}
        for variable in ("", "OXBREL_STREAM=1"):
            run_env = dict(env, **extra)
            if variable:
                run_env["OXBREL_STREAM"] = "1"
            samples[variable] = statistics.median(
                first_line_seconds([oxbrel, "x"], root, run_env) for _ in range(args.rounds))
        table.value(f"  {label}, held", ms(samples[""]))
        streamed = samples["OXBREL_STREAM=1"]
        table.value(f"  {label}, OXBREL_STREAM=1", ms(streamed), "<= 100 ms", streamed <= 0.1)


def scenario_summary(args, tmp, timer, table, oxbrel):
    scenario_with_variable(args, tmp, timer, table, oxbrel, 14, "Summary", "OXBREL_SUMMARY=1",
                           lambda root: "OXBREL_SUMMARY=1", alone_target=1.05)


def attribute_queries(oxbrel, cwd, env, workdir):
    """Path attribute queries of one run, counted over the whole process tree."""
    report = os.path.join(workdir, "strace.txt")
    with open(os.devnull, "wb") as null:
        subprocess.run(["strace", "-f", "-c", "-o", report, oxbrel], cwd=cwd, env=env,
                       stdout=null)
    total = 0
    with open(report) as file:
        for line in file:
            fields = line.split()
            if len(fields) >= 5 and fields[-1] in ATTRIBUTE_SYSCALLS and fields[3].isdigit():
                total += int(fields[3])
    return total


def scenario_large_list(args, tmp, timer, table, oxbrel):
    count = args.entries
    log(f"scenario 3: {count} entries, validation only")
    root = os.path.join(tmp, "large-list")
    env = environment(tmp)
    lists = {}
    for kind in ("valid", "missing", "empty"):
        directory = os.path.join(root, kind)
        os.makedirs(directory)
        names = [] if kind == "empty" else [f"{kind[0]}{i:06d}" for i in range(count)]
        if kind == "valid":
            for name in names:
                os.makedirs(os.path.join(directory, name, ".git"))
        write_project_list(directory, names)
        lists[kind] = directory

    have_strace = shutil.which("strace") is not None
    baseline = attribute_queries(oxbrel, lists["empty"], env, root) if have_strace else 0
    table.section(f"3. Large list: {count} entries, validation only (oxbrel, no arguments)")
    for kind in ("valid", "missing"):
        output = subprocess.run([oxbrel], cwd=lists[kind], env=env, stdout=subprocess.PIPE).stdout
        reported = output.count(b" is not git project dir\n")
        if b"No parameters given\n" not in output or reported != (count if kind == "missing" else 0):
            raise RuntimeError(f"oxbrel did not report the {kind} list as expected")
        median = timer.measure({"oxbrel": [oxbrel]}, lists[kind], env, ignore_status=True)["oxbrel"]
        if kind == "missing":
            table.value(f"  all {kind}: wall time", ms(median), "< 500 ms", median < 0.5)
        else:
            table.value(f"  all {kind}: wall time", ms(median))
        if have_strace:
            queries = attribute_queries(oxbrel, lists[kind], env, root)
            per_entry = (queries - baseline) / count
            table.value(f"  all {kind}: attribute queries / entry", f"{per_entry:.2f}", "<= 3",
                        per_entry <= 3)
            table.value(f"  all {kind}: queries total (fixed part)", f"{queries} ({baseline})")


def scenario_start_up(args, tmp, timer, table, oxbrel):
    log("scenario 4: start-up")
    empty = os.path.join(tmp, "start-up")
    os.makedirs(empty)
    env = environment(tmp, HOME=empty)
    output = subprocess.run([oxbrel], cwd=empty, env=env, stdout=subprocess.PIPE).stdout
    if b"No project list found" not in output:
        raise RuntimeError("oxbrel did not refuse for want of a list")
    commands = {"/bin/true": ["/bin/true"], "oxbrel (refused, no list)": [oxbrel]}
    medians = timer.measure(commands, empty, env, ignore_status=True, runs=args.start_up_runs)
    table.section("4. Start-up: refused run without a list against /bin/true")
    for name, median in medians.items():
        table.value(f"  {name}", ms(median))
    above = (medians["oxbrel (refused, no list)"] - medians["/bin/true"]) * 1000
    table.value("  oxbrel - /bin/true", f"{above:.3f} ms", "<= 1 ms", above <= 1)


# Each scenario by its number, in the order a full run takes them; every
# entry is called with the same arguments (programs: the compiled floors and
# stand-ins), so a new scenario is a function and one line here.
def scenario_only(args, tmp, timer, table, oxbrel):
    n = args.projects
    jobs = 8
    log(f"scenario 16: {n} clean repositories, OXBREL_ONLY=dirty, one at a time and {jobs} at once")
    root, env, paths = listed_repositories(tmp, "only", n)
    record = os.path.join(root, "runs.jsonl")
    status_args = ["status", "--porcelain=v2", "--branch"]
    # The look is one such status a project: passing over every entry costs
    # what running that status costs, and nothing more. env wraps every
    # command, so its start cancels out.
    commands = {}
    for mode, count in (("one at a time", 1), (f"{jobs} at once", jobs)):
        commands[f"status, {mode}"] = ["env", f"OXBREL_JOBS={count}", oxbrel] + status_args
        commands[f"OXBREL_ONLY=dirty, {mode}"] = ["env", f"OXBREL_JOBS={count}",
                                                  "OXBREL_ONLY=dirty", oxbrel, "stash"]
    for name, command in commands.items():
        if "OXBREL_ONLY" in name:
            if run_checked(command, cwd=root, env=env) != b"":
                raise RuntimeError(f"{name} ran something in a clean repository")
            run_checked(command, cwd=root, env=dict(env, OXBREL_RECORD=record))
            with open(record) as file:
                lines = [json.loads(line) for line in file]
            if len(lines) != n or any(line["result"] != "passed over" for line in lines):
                raise RuntimeError(f"{name} did not pass over every entry")
        elif run_checked(command, cwd=root, env=env).count(b"# branch.head main") != n:
            raise RuntimeError(f"{name} did not report every repository")
    medians = timer.measure(commands, root, env)
    table.section(f"16. Only: OXBREL_ONLY=dirty over N = {n} clean repositories (nothing runs), "
                  "against status --porcelain=v2 --branch")
    for name, median in medians.items():
        table.value(f"  {name}", ms(median))
    for mode in ("one at a time", f"{jobs} at once"):
        ratio = timer.ratio(f"OXBREL_ONLY=dirty, {mode}", f"status, {mode}")
        table.value(f"  passed over / status, {mode}", f"{ratio:.3f}", "<= 1.05", ratio <= 1.05)


SCENARIOS = {
    "1": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_many_projects(args, tmp, timer, table, oxbrel, programs.floor),
    "2": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_large_output(args, tmp, timer, table, oxbrel, programs.writer, programs.collect),
    "3": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_large_list(args, tmp, timer, table, oxbrel),
    "4": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_start_up(args, tmp, timer, table, oxbrel),
    "5": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_concurrent(args, tmp, timer, table, oxbrel, programs.floor_jobs),
    "6": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_slow_git(args, tmp, timer, table, oxbrel, programs.floor_jobs),
    "7": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_concurrent_flood(args, tmp, table, oxbrel, programs.writer),
    "8": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_time_limit(args, tmp, timer, table, oxbrel),
    "9": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_record(args, tmp, timer, table, oxbrel),
    "10": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_wide(args, tmp, timer, table, oxbrel, programs.floor_jobs),
    "11": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_held_output(args, tmp, timer, table, oxbrel, programs.writer, programs.collect),
    "12": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_streamed_output(args, tmp, timer, table, oxbrel, programs.writer),
    "13": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_first_line(args, tmp, table, oxbrel),
    "14": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_summary(args, tmp, timer, table, oxbrel),
    "15": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_limit_cost(args, tmp, timer, table, oxbrel),
    "16": lambda args, tmp, timer, table, oxbrel, programs:
        scenario_only(args, tmp, timer, table, oxbrel),
}

# The C programs the scenarios measure against, compiled into the fixture
# directory: bench/<name>.c becomes <tmp>/<name>.
Programs = collections.namedtuple("Programs", "floor floor_jobs writer collect")


def compile_programs(tmp):
    programs = Programs(*(os.path.join(tmp, name) for name in Programs._fields))
    for name, path in zip(Programs._fields, programs):
        compile_c(f"{name}.c", path)
    return programs


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--oxbrel", required=True, help="the oxbrel binary to measure")
    parser.add_argument("--projects", type=int, default=200, help="N for scenario 1")
    parser.add_argument("--sizes", default="1G,64M", help="output sizes for scenario 2")
    parser.add_argument("--entries", type=int, default=100000, help="list length, scenario 3")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of timed batches")
    parser.add_argument("--runs", type=int, default=10, help="timed runs per batch")
    parser.add_argument("--warmup", type=int, default=2, help="untimed runs per batch")
    parser.add_argument("--start-up-runs", type=int, default=200, help="runs per batch, scenario 4")
    parser.add_argument("--rss-runs", type=int, default=3, help="runs for peak RSS")
    parser.add_argument("--slow-projects", type=int, default=64, help="repositories, scenario 6")
    parser.add_argument("--flood-size", default="100M", help="output of each run, scenario 7")
    parser.add_argument("--wide-projects", type=int, default=10000,
                        help="repositories, scenario 10")
    parser.add_argument("--held-size", default="1G",
                        help="each of two outputs, scenario 11 (half of it: the timed one)")
    parser.add_argument("--stream-size", default="512M", help="output size, scenario 12")
    parser.add_argument("--idle-processes", type=int, default=250,
                        help="sleeping processes beside scenario 15")
    parser.add_argument("--scenarios", default=",".join(SCENARIOS),
                        help="which scenarios to run, by number")
    parser.add_argument("--no-hyperfine", action="store_true", help="use the built-in timer")
    parser.add_argument("--keep", action="store_true", help="keep the fixture directory")
    args = parser.parse_args()
    args.sizes = [parse_size(s) for s in args.sizes.split(",") if s]
    args.flood_size = parse_size(args.flood_size)
    args.held_size = parse_size(args.held_size)
    args.stream_size = parse_size(args.stream_size)
    wanted = set(args.scenarios.split(","))
    unknown = wanted - SCENARIOS.keys()
    if unknown:
        parser.error(f"no scenario {', '.join(sorted(unknown))}; there are {', '.join(SCENARIOS)}")
    chosen = [number for number in SCENARIOS if number in wanted]
    oxbrel = os.path.abspath(args.oxbrel)

    tmp = tempfile.mkdtemp(prefix="oxbrel-bench-")
    try:
        os.makedirs(os.path.join(tmp, "home"))
        open(os.path.join(tmp, "gitconfig"), "w").close()
        programs = compile_programs(tmp)
        timer = Timer(args.rounds, args.runs, args.warmup, not args.no_hyperfine, tmp)
        table = Table(judged=args.rounds >= JUDGED_ROUNDS)
        for number in chosen:
            SCENARIOS[number](args, tmp, timer, table, oxbrel, programs)
        timing = "hyperfine -N" if timer.hyperfine else "built-in timer"
        print(f"oxbrel benchmarks: {os.cpu_count()} CPUs, {cpu_model()}, timing by {timing}, "
              f"{args.rounds} rounds x {args.runs} runs (start-up {args.start_up_runs}), medians")
        table.print(sys.stdout)
    finally:
        if args.keep:
            log(f"fixtures kept in {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as file:
            for line in file:
                if line.startswith("model name"):
                    return re.sub(r"\s+", " ", line.split(":", 1)[1].strip())
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    main()
