#!/usr/bin/python3
"""Writes the test fonts the pipeline tests add (Debian's python3-fonttools), with the
builder of make_test_fonts.py.

Run from anywhere: python3 tests/data/make_pipeline_fonts.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from make_test_fonts import build, save  # noqa: E402


def main():
    # An English-only face name that holds "YaHei" in other letter cases.
    save(build("Zandrel Test yaHEI Sans"), "yahei.ttf")


if __name__ == "__main__":
    main()
