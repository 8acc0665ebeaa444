#!/usr/bin/env python3
"""Checks Corvane JSON dumps against docs/dump.schema.json.

Besides the schema's keywords it checks the one rule JSON Schema cannot state: the categories
come in the order of the schema's "x-corvane-category-order". Usage: dump_schema.py FILE...
(exit status 1 and one line per problem when any file breaks the schema).
"""
import json
import pathlib
import sys

import jsonschema

SCHEMA_PATH = pathlib.Path(__file__).resolve().parents[2] / "docs" / "dump.schema.json"


def load_schema():
    with open(SCHEMA_PATH, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return schema


def problems(report, schema):
    """Every way `report` breaks the schema, as texts; empty when it conforms."""
    validator = jsonschema.Draft202012Validator(schema)
    found = [f"{'/'.join(str(p) for p in e.absolute_path) or '(root)'}: {e.message}"
             for e in validator.iter_errors(report)]
    if isinstance(report, dict):
        order = schema["x-corvane-category-order"]
        ranks = [order.index(k) for k in report if k in order]
        if ranks != sorted(ranks):
            found.append(f"(root): categories out of order: {list(report)}")
    return found


def main(paths):
    schema = load_schema()
    bad = 0
    for path in paths:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        for problem in problems(report, schema):
            print(f"{path}: {problem}")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
