#!/usr/bin/python3
"""The C++ example of docs/reference.md is the file the tests compile and run,
docs/examples/library_example.cpp, character for character."""

import os
import re
import sys

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


def main():
    with open(os.path.join(DOCS, "reference.md"), encoding="utf-8") as page:
        blocks = re.findall(r"```cpp\n(.*?)```", page.read(), re.S)
    with open(os.path.join(DOCS, "examples", "library_example.cpp"), encoding="utf-8") as source:
        example = source.read()
    if example not in blocks:
        print("docs/reference.md has no ```cpp block equal to docs/examples/library_example.cpp",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
