#!/usr/bin/env python3
"""Makes a git repository with a generated history, for tests and benchmarks.

    tools/make-repo.py DIR [--commits N] [--files N] [--blob-kib K] [--seed S]
                       [--branches N] [--tags N] [--binary-every N] [--merges]

DIR becomes a non-bare repository with master checked out. The same arguments
give the same object ids on every machine: every choice comes from BLAKE2b in
counter mode over the seed, never from the clock, the environment or Python's
own random module.

--commits counts every commit made, on all branches, merges included. The
first commit adds --files files in nested directories (some of them, and some
directories, named with spaces and non-ASCII letters; every --binary-every-th
file holds random bytes, 0 makes none); each later commit edits one to three
files and now and then adds, deletes or renames one. Files are about
--blob-kib KiB (from a quarter to seven quarters of it). --branches side
branches (side0, side1, ...) fork from master early on and take about a fifth
of the commits; with --merges master merges each of them again and again.
--tags tags spread over master's history: even ones annotated (v0.0, v0.2,
...), odd ones lightweight (light1, light3, ...).

The history is streamed into `git fast-import`, so that large repositories
(100,000 commits) take seconds rather than hours. Needs only python3 and git.
"""
import argparse
import hashlib
import os
import subprocess
import sys

WORDS = (
    "alpha beta gamma delta object tree commit blob tag pack index cache cloud record zone share "
    "server client fetch push clone merge branch history parent author message line file data "
    "größe über café naïve déjà résumé Straße smörgåsbord fjord crème brûlée piñata coöperate "
    "Ελλάδα λόγος Москва слово 東京 言葉 数据 ветер río año façade jalapeño zürich köln"
).split()

DIRECTORIES = (
    "", "src", "src/core", "src/net", "docs", "docs/guides", "tests", "assets",
    "notes and drafts", "données", "Überblick/Größen", "scripts",
)

TEXT_STEMS = ("file", "module", "read me", "résumé", "naïve café", "Straße", "plan", "λόγος")
TEXT_EXTENSIONS = ("txt", "md", "c", "py", "json")

AUTHORS = (
    ("Ada Lovelace", "ada@example.com", "+0000"),
    ("Zoë Ångström", "zoe@example.org", "+0100"),
    ("José Núñez", "jose@example.net", "-0300"),
    ("Grace Hopper", "grace@example.com", "-0500"),
    ("Søren Kierkegaard", "soren@example.dk", "+0200"),
    ("Ravi Shankar", "ravi@example.in", "+0530"),
)

START_TIME = 1600000000


class Source:
    """Deterministic bytes and numbers: BLAKE2b of the seed and a counter, 64 bytes at a time."""

    def __init__(self, seed):
        self.key = str(seed).encode()
        self.counter = 0
        self.buffer = b""
        self.at = 0

    def _refill(self, need):
        parts = [self.buffer[self.at:]]
        have = len(parts[0])
        while have < need:
            block = hashlib.blake2b(self.counter.to_bytes(8, "little"), key=self.key, digest_size=64).digest()
            self.counter += 1
            parts.append(block)
            have += 64
        self.buffer = b"".join(parts)
        self.at = 0

    def take(self, count):
        if self.at + count > len(self.buffer):
            self._refill(max(count, 4096))
        chunk = self.buffer[self.at:self.at + count]
        self.at += count
        return chunk

    def below(self, bound):
        return int.from_bytes(self.take(8), "little") % bound

    def chance(self, one_in):
        return self.below(one_in) == 0

    def pick(self, items):
        return items[self.below(len(items))]

    def line(self):
        picks = self.take(13)
        return " ".join(WORDS[b % len(WORDS)] for b in picks[1:2 + picks[0] % 12])


class File:
    """One file's content on one branch; never changed in place, since branches share them."""

    __slots__ = ("mode", "binary", "content", "mark")

    def __init__(self, mode, binary, content, mark):
        self.mode = mode
        self.binary = binary
        self.content = content  # a tuple of lines, or bytes
        self.mark = mark

    def data(self):
        return self.content if self.binary else ("\n".join(self.content) + "\n").encode()


class Branch:
    def __init__(self, name, files, tip):
        self.name = name
        self.files = files  # path -> File
        self.tip = tip  # mark of the last commit
        self.unmerged = {}  # path -> File or None (deleted) since the last merge into master
        self.commits_since_merge = 0


class Generator:
    def __init__(self, options, out):
        self.options = options
        self.out = out
        self.source = Source(options.seed)
        self.next_mark = 1
        self.next_file = 0
        self.target = max(1, int(options.blob_kib * 1024))
        self.time = START_TIME
        self.master_commits = []

    # --- the stream ---------------------------------------------------------------------

    def mark(self):
        made = self.next_mark
        self.next_mark += 1
        return made

    def write_data(self, data):
        self.out.write(b"data %d\n" % len(data))
        self.out.write(data)
        self.out.write(b"\n")

    def blob(self, data):
        made = self.mark()
        self.out.write(b"blob\nmark :%d\n" % made)
        self.write_data(data)
        return made

    # --- content ------------------------------------------------------------------------

    def size(self):
        return self.target // 4 + self.source.below(self.target * 3 // 2 + 1)

    def text(self, size):
        lines, length = [], 0
        while length < size:
            line = self.source.line()
            lines.append(line)
            length += len(line.encode()) + 1
        return tuple(lines)

    def edited_text(self, lines):
        lines = list(lines)
        for _ in range(1 + self.source.below(3)):
            at = self.source.below(len(lines) + 1)
            operation = self.source.below(4)
            if operation == 0 or not lines:
                lines.insert(at, self.source.line())
            elif operation == 1 and len(lines) > 1:
                del lines[min(at, len(lines) - 1)]
            else:
                lines[min(at, len(lines) - 1)] = self.source.line()
        length = sum(len(line) + 1 for line in lines)
        if length > self.target * 2 and len(lines) > 2:
            del lines[: len(lines) // 4]
        return tuple(lines)

    def edited_binary(self, content):
        data = bytearray(content)
        span = max(16, len(data) // 8)
        at = self.source.below(max(1, len(data) - span + 1))
        data[at:at + span] = self.source.take(span)
        if self.source.chance(4):
            data += self.source.take(self.source.below(span) + 1)
        return bytes(data)

    def new_path(self):
        index = self.next_file
        self.next_file += 1
        directory = self.source.pick(DIRECTORIES)
        every = self.options.binary_every
        binary = every > 0 and index % every == every - 1
        if binary:
            name = "blob %d.bin" % index if index % 2 else "data-%d.bin" % index
        elif directory == "scripts":
            name = "task-%d.sh" % index
        else:
            name = "%s-%d.%s" % (self.source.pick(TEXT_STEMS), index, self.source.pick(TEXT_EXTENSIONS))
        path = directory + "/" + name if directory else name
        return path, binary

    def new_file(self):
        path, binary = self.new_path()
        content = self.source.take(self.size()) if binary else self.text(self.size())
        mode = "100755" if path.endswith(".sh") else "100644"
        made = File(mode, binary, content, 0)
        made.mark = self.blob(made.data())
        return path, made

    def edited(self, file):
        content = self.edited_binary(file.content) if file.binary else self.edited_text(file.content)
        made = File(file.mode, file.binary, content, 0)
        made.mark = self.blob(made.data())
        return made

    # --- commits ------------------------------------------------------------------------

    def commit(self, branch, changes, title, parents):
        """Writes a commit on the branch: changes maps a path to its File or None (deleted)."""
        author, email, zone = self.source.pick(AUTHORS)
        self.time += 30 + self.source.below(600)
        message = title
        if self.source.chance(3):
            message += "\n\n" + "\n".join(self.source.line() for _ in range(1 + self.source.below(4)))
        made = self.mark()
        out = self.out
        out.write(b"commit refs/heads/%s\nmark :%d\n" % (branch.name.encode(), made))
        stamp = ("%s <%s> %d %s\n" % (author, email, self.time, zone)).encode()
        out.write(b"author " + stamp + b"committer " + stamp)
        self.write_data((message + "\n").encode())
        if parents:
            out.write(b"from :%d\n" % parents[0])
            for parent in parents[1:]:
                out.write(b"merge :%d\n" % parent)
        for path, file in changes.items():
            if file is None:
                out.write(b"D %s\n" % path.encode())
            else:
                out.write(b"M %s :%d %s\n" % (file.mode.encode(), file.mark, path.encode()))
        out.write(b"\n")
        branch.tip = made
        return made

    def change_files(self, branch):
        """Edits, adds, deletes or renames files of the branch; the changes made. Each path
        changes once, so that every blob written is part of the commit."""
        changes = {}
        paths = list(branch.files)

        def untouched():
            for _ in range(4):
                path = self.source.pick(paths)
                if path not in changes:
                    return path
            return None

        for _ in range(1 + self.source.below(3)):
            path = untouched() if paths else None
            if path is not None:
                changes[path] = branch.files[path] = self.edited(branch.files[path])
        if not paths or self.source.chance(6):
            path, file = self.new_file()
            changes[path] = branch.files[path] = file
        if len(paths) > 3 and self.source.chance(10):
            path = untouched()
            if path is not None:
                del branch.files[path]
                changes[path] = None
        if len(paths) > 3 and self.source.chance(20):
            path = untouched()
            if path is not None:
                target, _ = self.new_path()
                changes[path] = None
                changes[target] = branch.files[target] = branch.files.pop(path)
        return changes

    def title(self):
        verb = self.source.pick(("Change", "Fix", "Add", "Tidy", "Rework", "Prüfe", "Mettre à jour"))
        return verb + " " + self.source.line()

    def run(self):
        options = self.options
        master = Branch("master", {}, 0)
        files = {"docs/.gitkeep": File("100644", False, (), self.blob(b""))}
        for _ in range(options.files):
            path, file = self.new_file()
            files[path] = file
        master.files = dict(files)
        self.master_commits.append(self.commit(master, files, "Initial commit", []))

        count = options.commits
        forks = {max(1, (b + 1) * count // (options.branches + 3)): b for b in range(options.branches)}
        sides = []
        for step in range(1, count):
            if step in forks:
                side = Branch("side%d" % forks[step], dict(master.files), master.tip)
                changes = self.change_files(side)
                side.unmerged.update(changes)
                side.commits_since_merge = 1
                self.commit(side, changes, self.title(), [master.tip])
                sides.append(side)
                continue
            if sides and self.source.chance(5):
                side = self.source.pick(sides)
                changes = self.change_files(side)
                side.unmerged.update(changes)
                side.commits_since_merge += 1
                self.commit(side, changes, self.title(), [side.tip])
                continue
            ready = [side for side in sides if side.commits_since_merge >= 3]
            if options.merges and ready and self.source.chance(3):
                side = self.source.pick(ready)
                changes = {}
                for path, file in side.unmerged.items():
                    if file is None:
                        if master.files.pop(path, None) is not None:
                            changes[path] = None
                    else:
                        changes[path] = master.files[path] = file
                side.unmerged = {}
                side.commits_since_merge = 0
                title = "Merge branch '%s'" % side.name
                self.master_commits.append(self.commit(master, changes, title, [master.tip, side.tip]))
                continue
            changes = self.change_files(master)
            self.master_commits.append(self.commit(master, changes, self.title(), [master.tip]))

        for index in range(options.tags):
            target = self.master_commits[(index + 1) * len(self.master_commits) // (options.tags + 1)]
            if index % 2 == 0:
                author, email, zone = AUTHORS[index % len(AUTHORS)]
                self.out.write(b"tag v0.%d\nfrom :%d\n" % (index, target))
                self.out.write(("tagger %s <%s> %d %s\n" % (author, email, self.time + index, zone)).encode())
                self.write_data(("Version 0.%d: %s\n" % (index, self.source.line())).encode())
            else:
                self.out.write(b"reset refs/tags/light%d\nfrom :%d\n\n" % (index, target))
        self.out.write(b"done\n")
        return len(self.master_commits)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dir")
    parser.add_argument("--commits", type=int, default=50)
    parser.add_argument("--files", type=int, default=40)
    parser.add_argument("--blob-kib", type=float, default=2.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--branches", type=int, default=2)
    parser.add_argument("--tags", type=int, default=3)
    parser.add_argument("--binary-every", type=int, default=7)
    parser.add_argument("--merges", action="store_true")
    options = parser.parse_args()
    if options.commits < 1 or options.files < 0 or options.branches < 0 or options.tags < 0 or options.blob_kib <= 0:
        parser.error("--commits must be at least 1; --files, --branches and --tags not negative; --blob-kib positive")

    directory = options.dir
    if os.path.exists(directory) and os.listdir(directory):
        parser.error("%s exists and is not empty" % directory)
    environment = dict(os.environ, GIT_CONFIG_NOSYSTEM="1")
    subprocess.run(["git", "init", "-q", "-b", "master", directory], check=True, env=environment)
    importer = subprocess.Popen(["git", "-C", directory, "fast-import", "--quiet", "--done"],
                                stdin=subprocess.PIPE, env=environment)
    try:
        master_commits = Generator(options, importer.stdin).run()
        importer.stdin.close()
    except BrokenPipeError:
        pass
    if importer.wait() != 0:
        sys.exit("make-repo: git fast-import failed")
    subprocess.run(["git", "-C", directory, "reset", "-q", "--hard", "master"], check=True, env=environment)
    print("%s: %d commits (%d on master), %d tags" % (directory, options.commits, master_commits, options.tags))


if __name__ == "__main__":
    main()
