"""Reads a file in the Prometheus text format with the Prometheus client's own
parser (python3-prometheus-client) and prints what it found, one line each:
"family NAME TYPE HELP", then "sample NAME {LABELS} VALUE" for its samples,
labels as JSON. Exit 1, with the parser's words, on a file it refuses, a
family named twice, or a name outside the format's.

  prometheus_parse.py FILE
"""
import json
import re
import sys

from prometheus_client.parser import text_string_to_metric_families

NAME = re.compile(r"[a-zA-Z_:][a-zA-Z0-9_:]*$")


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    seen = set()
    try:
        for family in text_string_to_metric_families(text):
            if family.name in seen:
                raise ValueError(f"the family {family.name} comes twice")
            seen.add(family.name)
            if not NAME.match(family.name):
                raise ValueError(f"{family.name} is not a metric name")
            print(f"family {family.name} {family.type} {family.documentation}")
            for sample in family.samples:
                print(f"sample {sample.name} {json.dumps(sample.labels, sort_keys=True)} {sample.value!r}")
    except ValueError as e:
        print(f"refused: {e}")
        sys.exit(1)


if __name__ == "__main__":
    main()
