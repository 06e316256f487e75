#!/usr/bin/env python3
"""Cross-checks our Avro codec against python3-avro on every embedded schema: random datums of
each schema are encoded by Python and decoded by us, and encoded by us and decoded by Python; the
encodings must be byte-identical."""
import io
import json
import pathlib
import random
import subprocess
import sys

import avro.io
import avro.schema

DATUMS_PER_SCHEMA = 60


def random_datum(schema, rng):
    kind = schema.type
    if kind == "null":
        return None
    if kind == "boolean":
        return rng.random() < 0.5
    if kind == "int":
        return rng.choice([0, -1, 1, 63, -64, 64, 2**31 - 1, -(2**31), rng.randint(-(2**31), 2**31 - 1)])
    if kind == "long":
        return rng.choice([0, -1, 2**63 - 1, -(2**63), rng.randint(-(2**63), 2**63 - 1)])
    if kind == "string":
        return "".join(rng.choice("aZ09 -_/é€𝄞\n") for _ in range(rng.choice([0, 1, 5, 200])))
    if kind == "bytes":
        return bytes(rng.getrandbits(8) for _ in range(rng.choice([0, 1, 7, 300, 4096])))
    if kind == "enum":
        return rng.choice(schema.symbols)
    if kind == "union":
        return random_datum(rng.choice(schema.schemas), rng)
    if kind == "array":
        return [random_datum(schema.items, rng) for _ in range(rng.randint(0, 3))]
    if kind == "map":
        return {f"k{i}": random_datum(schema.values, rng) for i in range(rng.randint(0, 3))}
    if kind in ("record", "error"):
        return {f.name: random_datum(f.type, rng) for f in schema.fields}
    raise ValueError(f"no generator for {kind}")


def to_json(datum):
    if isinstance(datum, bytes):
        return {"$bytes": datum.hex()}
    if isinstance(datum, dict):
        return {k: to_json(v) for k, v in datum.items()}
    if isinstance(datum, list):
        return [to_json(v) for v in datum]
    return datum


def encode(schema, datum):
    out = io.BytesIO()
    avro.io.DatumWriter(schema).write(datum, avro.io.BinaryEncoder(out))
    return out.getvalue()


def decode(schema, data):
    return avro.io.DatumReader(schema).read(avro.io.BinaryDecoder(io.BytesIO(data)))


def main():
    tool, schema_dir = sys.argv[1], pathlib.Path(sys.argv[2])
    rng = random.Random(20261215)
    cases = []
    for path in sorted(schema_dir.glob("*.avsc")):
        schema = avro.schema.parse(path.read_text())
        for _ in range(DATUMS_PER_SCHEMA):
            cases.append((schema, random_datum(schema, rng)))
    commands = []
    for schema, datum in cases:
        commands.append(f"decode {schema.fullname} {encode(schema, datum).hex()}")
        commands.append(f"encode {schema.fullname} {json.dumps(to_json(datum), ensure_ascii=False)}")
    run = subprocess.run([tool], input="\n".join(commands) + "\n", capture_output=True, text=True,
                         check=True)
    answers = run.stdout.splitlines()
    assert len(answers) == len(commands), run.stdout + run.stderr
    failures = 0
    for i, (schema, datum) in enumerate(cases):
        decoded, encoded = answers[2 * i], answers[2 * i + 1]
        expected = encode(schema, datum)
        if decoded.startswith("error") or json.loads(decoded) != to_json(datum):
            failures += 1
            print(f"{schema.fullname}: we decode {expected.hex()} as {decoded}, Python had {datum!r}")
        if encoded != expected.hex():
            failures += 1
            print(f"{schema.fullname}: we encode {datum!r} as {encoded}, Python as {expected.hex()}")
        elif decode(schema, bytes.fromhex(encoded)) != datum:
            failures += 1
            print(f"{schema.fullname}: Python decodes our {encoded} differently")
    names = sorted({s.fullname for s, _ in cases})
    print(f"{len(cases)} datums of {len(names)} schemas: {failures} failures")
    if len(names) != 6:
        print("expected the six embedded schemas")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
