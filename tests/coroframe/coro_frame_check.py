#!/usr/bin/env python3
"""Finds stack addresses that a coroutine keeps in its frame across a suspension.

clang 14 hoists a loop-invariant value computed from the address of a stack temporary (on ARM,
a small struct holding that address is packed into integers to be passed by value) out of a
coroutine loop that suspends; the split coroutine then keeps the value in its frame while the
temporary stays on the stack, which is a different one at every resumption (src/core/format.hpp).
The fault needs no formatting and shows only at run time, so every source of the agent and of
vx-cloud is compiled again, as the build compiles it but to optimised IR, and each split coroutine
part is searched for a store into its frame of a value derived from one of its own stack slots.
A part never needs such a value after it suspends, so every finding is a fault.

Usage: coro_frame_check.py BUILD_DIR  (a build with compile_commands.json)
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# A split part of a coroutine (resume, destroy, cleanup) takes its frame as the first argument.
PART = re.compile(r"^define [^\n]*@(\S+?)\(%\S+\.Frame\*[^\n]* %0\)[^\n]*\{\n(.*?)^\}", re.S | re.M)
ALLOCA = re.compile(r"\s*(%[\w.]+) = alloca ([^,]+)")
# make_shared's tag refers to the std::allocator it was given, an empty object copied without
# reading a byte, so a stale address of one is never followed.
EMPTY_ALLOCATOR = re.compile(r'%"class\.std::allocator(\.\d+)?"$')
DEFINITION = re.compile(r"\s*(%[\w.]+) = (\w+) (.*)")
STORE = re.compile(r"\s*store (.*), \S+\* (%[\w.]+)(, .*)?$")
VALUE = re.compile(r"%[\w.]+")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# What these produce is data, not an address derived from their operands.
NOT_DERIVED = {"load", "call", "invoke", "icmp", "fcmp", "landingpad", "cmpxchg", "atomicrmw"}


def chosen(op, operands):
    """The values a phi or select chooses between (not its labels or condition)."""
    if op == "phi":
        return set(re.findall(r"\[ (%[\w.]+), %[\w.]+ \]", operands))
    return set(VALUE.findall(operands)[1:])


def stack_addresses_in_frame(ir):
    """Yields (function, instruction) for each store of a stack-derived value into the frame."""
    for part in PART.finditer(ir):
        name, body = part.groups()
        derived, frame = set(), {"%0"}
        for line in body.splitlines():
            alloca = ALLOCA.match(line)
            if alloca:
                if not EMPTY_ALLOCATOR.match(alloca.group(2)):
                    derived.add(alloca.group(1))
                continue
            definition = DEFINITION.match(line)
            if definition:
                result, op, operands = definition.groups()
                used = set(VALUE.findall(operands))
                if op in ("getelementptr", "bitcast") and used & frame:
                    frame.add(result)
                elif op in ("phi", "select"):
                    # A string's move picks its own buffer or the heap one and keeps only the
                    # latter: a merge is a stack address only when every value merged is one.
                    merged = chosen(op, operands)
                    if merged and merged <= derived:
                        derived.add(result)
                elif op not in NOT_DERIVED and used & derived:
                    derived.add(result)
                continue
            store = STORE.match(line)
            if store and store.group(2) in frame and set(VALUE.findall(store.group(1))) & derived:
                yield name, line.strip()


def optimised_ir(entry, source=None):
    """Compiles one entry (or `source` with its flags) to optimised IR, through ccache if there."""
    args = shlex.split(entry["command"])
    if source:
        args[args.index(entry["file"])] = source
    output = args.index("-o")
    del args[output:output + 2]
    # As the build calls ccache, so that fresh clones hit the same entries.
    launcher = (["env", f"CCACHE_BASEDIR={SOURCE}", "CCACHE_NOHASHDIR=true", "ccache"]
                if shutil.which("ccache") else [])
    with tempfile.TemporaryDirectory() as scratch:
        ir_file = os.path.join(scratch, "out.ll")
        args = launcher + [arg for arg in args if arg != "-c"] + ["-S", "-emit-llvm", "-o", ir_file]
        result = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"{entry['file']}: {result.stderr}")
        with open(ir_file, encoding="utf-8") as ir:
            return source or entry["file"], ir.read()


def demangle(name):
    return subprocess.run(["llvm-cxxfilt-14", name], capture_output=True, text=True).stdout.strip()


def main():
    build = sys.argv[1]
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as commands:
        entries = json.load(commands)
    shipped = [entry for entry in entries
               if os.path.relpath(entry["file"], SOURCE).split(os.sep)[0] in ("src", "tools")]
    # A check that no longer sees the fault would pass for ever: it must find the known one.
    known_fault = os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_fault.cpp")
    if not any(stack_addresses_in_frame(optimised_ir(shipped[0], known_fault)[1])):
        print(f"the check does not see the fault in {os.path.relpath(known_fault, SOURCE)}")
        return 2
    findings = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        for file, ir in pool.map(optimised_ir, shipped):
            for function, store in stack_addresses_in_frame(ir):
                findings += 1
                print(f"{os.path.relpath(file, SOURCE)}: {demangle(function)}:\n    {store}")
    print(f"{len(shipped)} sources compiled to IR, {findings} stack addresses kept in coroutine frames")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
