#!/usr/bin/env python3
"""Test data for files_bench: gen_files.py repo DIR (100,000 files) | source FILE (10 MB of C++)."""
import os, sys

def repo(root):
    # 30 top-level folders, one of them with 20,000 files; the rest nested two levels deep.
    os.makedirs(root, exist_ok=True)
    made = 0
    big = os.path.join(root, "generated")
    os.makedirs(big, exist_ok=True)
    for i in range(20000):
        open(os.path.join(big, f"item_{i:05d}.json"), "w").close()
    made += 20000
    for t in range(29):
        for s in range(40):
            d = os.path.join(root, f"module{t:02d}", f"part{s:02d}")
            os.makedirs(d, exist_ok=True)
            for f in range(69):
                open(os.path.join(d, f"File{f:03d}.cpp"), "w").close()
                made += 1
    for f in range(100000 - made):
        open(os.path.join(root, f"top_{f:04d}.txt"), "w").close()

def source(path):
    body = []
    size, i = 0, 0
    while size < 10 * 1024 * 1024:
        chunk = (f"/* Block {i}\n   spans lines */\nclass Widget{i} : public Base {{\npublic:\n"
                 f"    int value{i} = {i} * 3.5e2; // the \"value\" here\n"
                 f"    const char* name = \"widget {i}\";\n    return value{i};\n}};\n\n")
        body.append(chunk)
        size += len(chunk)
        i += 1
    with open(path, "w") as f:
        f.write("".join(body))

if __name__ == "__main__":
    {"repo": repo, "source": source}[sys.argv[1]](sys.argv[2])
