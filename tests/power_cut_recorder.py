#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A block device that records its writes, and serves what a power cut leaves.

    power_cut_recorder.py IMAGE MOUNT_POINT

A FUSE file system that serves IMAGE as MOUNT_POINT/device, to be put under a
loop device. Until the first mark, writes go to IMAGE itself. From the first
mark on, IMAGE stays the device as it was then: writes are logged in their
order, with every flush (fsync) between them, and kept in memory over it.

Writing "mark NAME" to MOUNT_POINT/control puts a mark in the log; "replay"
ends the recording. MOUNT_POINT/states then lists, one per line as "STATE
MARK", every state the device can be in after a power cut from the first
mark on, where MARK is the last mark before the latest moment the device can
be found so. MOUNT_POINT/state/STATE serves that state as a device of its own,
with a private layer that takes a mount's writes (journal recovery) and is
gone when the file is closed. The states are:

    wN      the first N writes, as a disk that stopped after write N;
    wN-J    the first N writes but write J, where write N is the last before
            a flush, or the last of all, and J comes after the flush before
            it: a disk may keep any part of what it was not made to flush.
"""

import errno
import os
import stat
import sys

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations

SECTOR = 512


def is_zero(data):
    return data.count(0) == len(data)


class Image:
    """A device: a base file, and sectors written over it."""

    def __init__(self, base, size):
        self.base = base
        self.size = size
        self.sectors = {}

    def read(self, offset, size):
        size = max(0, min(size, self.size - offset))
        data = bytearray(os.pread(self.base, size, offset).ljust(size, b"\0"))
        if self.sectors and size:
            for sector in range(offset // SECTOR, (offset + size - 1) // SECTOR + 1):
                block = self.sectors.get(sector)
                if block is not None:
                    start = sector * SECTOR - offset
                    low, high = max(0, start), min(size, start + SECTOR)
                    data[low:high] = block[low - start:high - start]
        return bytes(data)

    def write(self, offset, data):
        """Puts data over the base, whole sectors at a time."""
        position = 0
        while position < len(data):
            sector, within = divmod(offset + position, SECTOR)
            length = min(SECTOR - within, len(data) - position)
            piece = data[position:position + length]
            if length < SECTOR:
                block = bytearray(self.read(sector * SECTOR, SECTOR).ljust(SECTOR, b"\0"))
                block[within:within + length] = piece
                piece = bytes(block)
            self.sectors[sector] = piece
            position += length


class States:
    """The states a power cut can leave, from a log of writes, flushes and marks."""

    def __init__(self, log):
        self.writes = [entry[1:] for entry in log if entry[0] == "write"]
        self.marks = {}  # state name -> mark
        self.recipes = {}  # state name -> (count of first writes, write left out or None)
        count, mark, epoch_start = 0, None, 0
        pending = []  # partial states of the writes since the last flush

        def close_epoch():
            # The disk can hold a part of the epoch up to the flush that ends it.
            for name in pending:
                self.marks[name] = mark
            pending.clear()

        def add_epoch_partials():
            # Each write since the last flush left out in turn; leaving out
            # the last one is the state before it, already listed.
            for left_out in range(epoch_start + 1, count):
                name = "w%d-%d" % (count, left_out)
                self.recipes[name] = (count, left_out - 1)
                pending.append(name)

        self.recipes["w0"] = (0, None)
        prefix = "w0"
        for entry in log:
            kind = entry[0]
            if kind == "mark":
                mark = entry[1]
                self.marks[prefix] = mark
            elif kind == "flush":
                add_epoch_partials()
                close_epoch()
                epoch_start = count
            else:
                count += 1
                prefix = "w%d" % count
                self.recipes[prefix] = (count, None)
                self.marks[prefix] = mark
        add_epoch_partials()
        close_epoch()

    def listing(self):
        return "".join("%s %s\n" % (name, self.marks[name]) for name in self.recipes)

    def image(self, name, base, size):
        count, left_out = self.recipes[name]
        image = Image(base, size)
        for index, (offset, data) in enumerate(self.writes[:count]):
            if index != left_out:
                image.write(offset, data)
        return image


class Recorder(Operations):
    use_ns = True

    def __init__(self, image_path):
        self.base = os.open(image_path, os.O_RDWR | os.O_CLOEXEC)
        self.size = os.fstat(self.base).st_size
        self.device = Image(self.base, self.size)
        self.log = []
        self.recording = False
        self.states = None
        self.opened = {}  # file handle -> Image of a state
        self.next_handle = 1

    # The tree: /device, /control, /states, /state/STATE.
    def getattr(self, path, fh=None):
        if path in ("/", "/state"):
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == "/device":
            return dict(st_mode=stat.S_IFREG | 0o600, st_nlink=1, st_size=self.size)
        if path == "/control":
            return dict(st_mode=stat.S_IFREG | 0o200, st_nlink=1, st_size=0)
        if path == "/states":
            return dict(st_mode=stat.S_IFREG | 0o400, st_nlink=1, st_size=len(self.listing()))
        if self.state_name(path) is not None:
            return dict(st_mode=stat.S_IFREG | 0o600, st_nlink=1, st_size=self.size)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        if path == "/":
            return [".", "..", "device", "control", "states", "state"]
        if path == "/state":
            return [".", ".."] + (list(self.states.recipes) if self.states else [])
        raise FuseOSError(errno.ENOTDIR)

    def state_name(self, path):
        name = path[len("/state/"):]
        if path.startswith("/state/") and self.states and name in self.states.recipes:
            return name
        return None

    def listing(self):
        return self.states.listing().encode() if self.states else b""

    def open(self, path, flags):
        name = self.state_name(path)
        if name is None:
            self.getattr(path)
            return 0
        handle = self.next_handle
        self.next_handle += 1
        self.opened[handle] = self.states.image(name, self.base, self.size)
        return handle

    def release(self, path, fh):
        self.opened.pop(fh, None)
        return 0

    def truncate(self, path, length, fh=None):
        if path != "/control":
            raise FuseOSError(errno.EPERM)
        return 0

    def read(self, path, size, offset, fh):
        if fh in self.opened:
            return self.opened[fh].read(offset, size)
        if path == "/device":
            return self.device.read(offset, size)
        if path == "/states":
            return self.listing()[offset:offset + size]
        raise FuseOSError(errno.EACCES)

    def write(self, path, data, offset, fh):
        if fh in self.opened:
            self.opened[fh].write(offset, data)
        elif path == "/device" and self.states is None:
            if self.recording:
                self.log.append(("write", offset, data))
                self.device.write(offset, data)
            elif not is_zero(data) or not is_zero(os.pread(self.base, len(data), offset)):
                # Zeros over zeros are left out: the image stays sparse.
                os.pwrite(self.base, data, offset)
        elif path == "/control":
            self.command(data.decode().strip())
        else:
            raise FuseOSError(errno.EROFS)
        return len(data)

    def command(self, text):
        verb, _, argument = text.partition(" ")
        if verb == "mark" and argument and self.states is None:
            self.recording = True
            self.log.append(("mark", argument))
        elif verb == "replay" and self.recording and self.states is None:
            self.states = States(self.log)
        else:
            raise FuseOSError(errno.EINVAL)

    def fsync(self, path, datasync, fh):
        if path == "/device" and self.recording and self.states is None:
            self.log.append(("flush",))
        return 0


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: power_cut_recorder.py IMAGE MOUNT_POINT")
    # One thread: the log holds the requests in the order they were served.
    # direct_io: every read and write reaches this program, none is cached.
    FUSE(Recorder(sys.argv[1]), sys.argv[2], foreground=True, nothreads=True, direct_io=True,
         big_writes=True, max_write=131072, attr_timeout=0, entry_timeout=0,
         fsname="power-cut-recorder")


if __name__ == "__main__":
    main()
