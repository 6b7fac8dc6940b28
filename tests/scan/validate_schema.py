#!/usr/bin/env python3
"""Validates zelt2-scan output against its JSON Schema.

validate_schema.py SCHEMA json FILE    a --format json document
validate_schema.py SCHEMA jsonl FILE   one song object per line
Prints every error and exits 1 when there is one; exits 77 when the
jsonschema module is missing.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed")
    sys.exit(77)


def main():
    schema_path, kind, path = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if kind == "json":
        documents = [(schema, json.loads(text))]
    else:
        song = dict(schema["definitions"]["song"])
        song["definitions"] = schema["definitions"]
        documents = [(song, json.loads(line)) for line in text.splitlines() if line]
    errors = 0
    for sub, doc in documents:
        for error in jsonschema.Draft7Validator(sub).iter_errors(doc):
            print("/".join(str(p) for p in error.absolute_path), error.message)
            errors += 1
    print(f"{len(documents)} documents, {errors} errors")
    sys.exit(1 if errors else 0)


main()
