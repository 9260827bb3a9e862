#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A FUSE file system that shows a file missing, or changing, for a moment.

    vanishing_file_fs.py BACKING MOUNT_POINT NAME OPERATION LOG

Serves the folder BACKING at MOUNT_POINT, in the foreground. Once a rename
has put a file at a name NAME, the next OPERATION on that path misbehaves,
once, and says so in a line of LOG:
  access, open, listxattr  it answers ENOENT: what a file system that works
                           by path can show another program for a moment
                           after one renamed over the file it looked at;
  grow                     the file gains an attribute (user.grown) just
                           after its list of attributes was measured, so
                           that reading the list at that size answers ERANGE.
Everything else, extended attributes too, is passed through.
"""

import errno
import os
import sys

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class Vanishing(Operations):
    def __init__(self, backing, name, operation, log):
        self.backing = os.path.realpath(backing)
        self.name = name
        self.operation = operation
        self.log = log
        self.armed = None  # the path that is shown missing next

    def real(self, path):
        return self.backing + path

    def triggered(self, operation, path, what):
        if operation != self.operation or path != self.armed:
            return False
        self.armed = None
        with open(self.log, "a") as log:
            log.write(f"{what} {operation} {path}\n")
        return True

    def vanishes(self, operation, path):
        if self.triggered(operation, path, "ENOENT"):
            raise FuseOSError(errno.ENOENT)

    def listxattr(self, path):
        self.vanishes("listxattr", path)
        try:
            names = os.listxattr(self.real(path), follow_symlinks=False)
        except OSError as error:
            raise FuseOSError(error.errno)
        # The list as measured; the next read of it finds it longer.
        if self.triggered("grow", path, "ERANGE"):
            os.setxattr(self.real(path), "user.grown", b"grown", follow_symlinks=False)
        return names

    def getxattr(self, path, name, position=0):
        try:
            return os.getxattr(self.real(path), name, follow_symlinks=False)
        except OSError as error:
            raise FuseOSError(error.errno)

    def setxattr(self, path, name, value, options, position=0):
        try:
            os.setxattr(self.real(path), name, value, options, follow_symlinks=False)
        except OSError as error:
            raise FuseOSError(error.errno)

    def removexattr(self, path, name):
        try:
            os.removexattr(self.real(path), name, follow_symlinks=False)
        except OSError as error:
            raise FuseOSError(error.errno)

    def access(self, path, mode):
        self.vanishes("access", path)
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def open(self, path, flags):
        self.vanishes("open", path)
        return os.open(self.real(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))
        if os.path.basename(new) == self.name:
            self.armed = new

    def getattr(self, path, fh=None):
        status = os.lstat(self.real(path)) if fh is None else os.fstat(fh)
        return {key: getattr(status, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_blocks",
            "st_atime", "st_mtime", "st_ctime")}

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(self.real(path), length)
        else:
            os.ftruncate(fh, length)

    def fsync(self, path, datasync, fh):
        os.fdatasync(fh) if datasync else os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def link(self, target, source):
        os.link(self.real(source), self.real(target))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self.real(path), times)

    def statfs(self, path):
        status = os.statvfs(self.real(path))
        return {key: getattr(status, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
            "f_files", "f_flag", "f_frsize", "f_namemax")}


def main():
    if len(sys.argv) != 6 or sys.argv[4] not in ("access", "open", "listxattr", "grow"):
        sys.exit(__doc__)
    backing, mount_point, name, operation, log = sys.argv[1:]
    FUSE(Vanishing(backing, name, operation, log), mount_point, foreground=True, nothreads=True)


if __name__ == "__main__":
    main()
