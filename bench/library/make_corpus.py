#!/usr/bin/env python3
"""Generates a home-like folder for the library benchmarks.

About 20,000 files and 3 GiB under the six personal folders: a long tail of small files,
a few large ones, about 15 % exact duplicates in groups of two and more, many files of equal
size with different contents (the costly case: they must be read in full), empty files, hard
links and symbolic links. The same seed gives the same tree.

    make_corpus.py HOME [--files 20000] [--gib 3] [--seed 7]
"""

import argparse
import os
import random
import sys

PERSONAL = ["Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"]
SUBFOLDERS = ["2019", "2020", "2021", "2022", "2023", "Projects", "Archive", "Shared", "Trips", "Work"]
EXTENSIONS = [".jpg", ".png", ".pdf", ".docx", ".mp3", ".mp4", ".zip", ".txt", ".xlsx", ".mov"]
# Sizes that many different files share (camera thumbnails, fixed-size exports, ...).
COMMON_SIZES = [4096, 16384, 65536, 262144, 1048576]
COMMON_WEIGHTS = [30, 30, 20, 15, 5]


def random_folder(rng, home):
    parts = [home, rng.choice(PERSONAL)]
    for _ in range(rng.randint(0, 3)):
        parts.append(rng.choice(SUBFOLDERS))
    return os.path.join(*parts)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("home")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--gib", type=float, default=3.0)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    home = os.path.abspath(args.home)
    if os.path.exists(home) and os.listdir(home):
        sys.exit(f"{home} is not empty")
    for name in PERSONAL:
        os.makedirs(os.path.join(home, name), exist_ok=True)

    budget = int(args.gib * 1024**3)
    large = [200 * 1024**2, 180 * 1024**2, 150 * 1024**2, 120 * 1024**2, 110 * 1024**2]
    empty = args.files // 100
    hard_links = args.files // 400
    sym_links = args.files // 400
    duplicates = int(args.files * 0.15)
    equal_sized = args.files // 8
    ordinary = args.files - len(large) - empty - hard_links - sym_links - duplicates - equal_sized

    # Ordinary sizes: a log-normal tail scaled so the whole tree meets the budget.
    large_bytes = sum(large) + large[0]  # the largest file also gets one copy
    raw = [rng.lognormvariate(10.5, 1.6) for _ in range(ordinary)]
    equal = rng.choices(COMMON_SIZES, COMMON_WEIGHTS, k=equal_sized)
    rest = budget - large_bytes - sum(equal)
    if rest <= 0:
        sys.exit("the budget is too small for the large and equal-sized files")
    # Duplicates copy ordinary files, so their bytes count about 15 % on top of the ordinary ones.
    scale = rest / (sum(raw) * (1 + duplicates / ordinary))
    sizes = [max(1, int(s * scale)) for s in raw]

    originals = []
    counter = 0

    def new_path(folder=None):
        nonlocal counter
        counter += 1
        folder = folder or random_folder(rng, home)
        return os.path.join(folder, f"file{counter:06d}{rng.choice(EXTENSIONS)}")

    for size in large:
        path = new_path(os.path.join(home, rng.choice(["Videos", "Downloads"])))
        write(path, rng.randbytes(size))
        originals.append((path, size))
    write(new_path(os.path.join(home, "Downloads")), open(originals[0][0], "rb").read())

    for size in sizes + equal:
        path = new_path()
        write(path, rng.randbytes(size))
        originals.append((path, size))

    # Exact copies in groups of two to four, spread over other folders.
    small = [item for item in originals if item[1] < 64 * 1024**2]
    made = 0
    while made < duplicates:
        source, _ = rng.choice(small)
        data = open(source, "rb").read()
        for _ in range(min(rng.choice([1, 1, 1, 2, 3]), duplicates - made)):
            write(new_path(), data)
            made += 1

    for _ in range(empty):
        write(new_path(), b"")
    for _ in range(hard_links):
        source, _ = rng.choice(small)
        target = new_path()
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.link(source, target)
    for index in range(sym_links):
        target = new_path()
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if index % 2:
            os.symlink(rng.choice(small)[0], target)
        else:
            os.symlink(os.path.join(home, rng.choice(PERSONAL)), target)

    total = 0
    files = 0
    for folder, _, names in os.walk(home):
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                files += 1
                total += os.lstat(path).st_size
    print(f"{files} files ({total / 1024**3:.2f} GiB, hard links counted per path) under {home}")


if __name__ == "__main__":
    main()
