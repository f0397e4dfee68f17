#!/usr/bin/env python3
"""Reads the delimited layout with Python's csv module and prints the same checksum as FELDO.

The csv module takes the quotes off and turns a doubled quote into one; the string length
counts each quote twice again so that it matches the text between the quotes as the file
holds it.

Usage: peer_csv.py FILE
"""
import csv
import sys


def main(path):
    records = ints = chars = lengths = 0
    doubles = 0.0
    with open(path, newline="") as source:
        for number, real, letter, text in csv.reader(source, skipinitialspace=True):
            records += 1
            ints += int(number)
            doubles += float(real)
            chars += ord(letter.strip())
            lengths += len(text) + text.count('"')
    print(f"records={records} ints={ints} doubles={doubles!r} chars={chars} lengths={lengths}")


if __name__ == "__main__":
    main(sys.argv[1])
