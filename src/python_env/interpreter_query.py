# What the tool asks the Python interpreter it works on, in one child process
# (`python -c` with this text): its path list and its marker environment,
# written on standard output between two marks, since a .pth file run at
# start-up may print before it and a function it registers with atexit after.
# The build embeds this file in the tool (interpreter.cpp reads the answer).
#
# The whole file compiles on Python 2.7 (Python compiles a program before it
# runs any of it), so that an interpreter too old for what follows the version
# check says so instead of failing with a traceback.
import sys

BEGIN = "\n@@vexor-python-env:begin@@"
END = "@@vexor-python-env:end@@\n"
# The oldest Python the rest of this program runs on.
OLDEST = (3, 7)


def answer(text):
    sys.stdout.write(BEGIN + text + END)
    sys.stdout.flush()


if sys.version_info < OLDEST:
    answer('{"unsupported_version": "%d.%d.%d", "oldest_version": "%d.%d"}'
           % (tuple(sys.version_info[:3]) + OLDEST))
    sys.exit(0)

import os


# Every text travels as the hex of its bytes (file-system bytes for paths, so
# that an undecodable entry survives the trip), which also spares importing
# json.
def path_hex(path):
    return os.fsencode(path).hex()


def text_hex(text):
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace").encode("utf-8").hex()


def quoted(text):
    return '"' + text + '"'


def implementation_version():
    version = sys.implementation.version
    text = "%d.%d.%d" % (version.major, version.minor, version.micro)
    if version.releaselevel != "final":
        text += version.releaselevel[0] + str(version.serial)
    return text


class UnamePlatform:
    # The answers of the platform module for CPython on Linux and macOS, read
    # from os.uname() and sys.version directly: importing platform (and the re
    # module it needs) costs more than the rest of the query.

    def __init__(self, uname, python_version):
        self.uname = ["" if field == "unknown" else field for field in uname]
        self.python_parts = python_version.split(".")
        if len(self.python_parts) == 2:
            self.python_parts.append("0")

    def system(self):
        return self.uname[0]

    def release(self):
        return self.uname[2]

    def version(self):
        return self.uname[3]

    def machine(self):
        return self.uname[4]

    def python_version(self):
        return ".".join(self.python_parts)

    def python_version_tuple(self):
        return tuple(self.python_parts)

    def python_implementation(self):
        return "CPython"


def uname_platform():
    # None where UnamePlatform would not give what platform gives.
    uname = os.uname() if hasattr(os, "uname") else ()
    text = sys.version
    # The version as platform reads it from sys.version: its leading run of
    # ASCII letters, digits, "_", "." and "+".
    python_version = ""
    for c in text:
        if not (c.isascii() and (c.isalnum() or c in "_.+")):
            break
        python_version += c
    if (sys.implementation.name == "cpython" and sys.platform in ("linux", "darwin") and any(uname)
            and uname[0] not in ("OpenVMS", "Microsoft") and "PyPy" not in text and "IronPython" not in text
            and python_version and "(" in text and "[" in text):
        return UnamePlatform(uname, python_version)
    return None


platform = uname_platform()
if platform is None:
    import platform

# As packaging's default_environment().
environment = {
    "implementation_name": sys.implementation.name,
    "implementation_version": implementation_version(),
    "os_name": os.name,
    "platform_machine": platform.machine(),
    "platform_release": platform.release(),
    "platform_system": platform.system(),
    "platform_version": platform.version(),
    "python_full_version": platform.python_version(),
    "platform_python_implementation": platform.python_implementation(),
    "python_version": ".".join(platform.python_version_tuple()[:2]),
    "sys_platform": sys.platform,
}

# The path list without the working folder that -c puts first (no installed
# location; 3.11 and later leave it out themselves under safe_path).
path = sys.path if getattr(sys.flags, "safe_path", False) else sys.path[1:]
answer('{"path": [' + ", ".join(quoted(path_hex(entry)) for entry in path if isinstance(entry, (str, bytes)))
       + '], "prefix": ' + quoted(path_hex(sys.prefix))
       + ', "base_prefix": ' + quoted(path_hex(getattr(sys, "base_prefix", sys.prefix)))
       + ', "marker_environment": {'
       + ", ".join(quoted(key) + ": " + quoted(text_hex(value)) for key, value in environment.items()) + "}}")
