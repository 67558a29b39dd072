# Holds the program's own worker threads still (those named like the program, not its first thread)
# with ptrace, leaving its main thread and WebKit's threads running; lets them go on "thaw" from stdin.
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_SEIZE, PTRACE_INTERRUPT, PTRACE_DETACH, WALL = 0x4206, 0x4207, 17, 0x40000000
pid = int(sys.argv[1])
frozen = []
for tid in map(int, os.listdir(f"/proc/{pid}/task")):
    try:
        name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
    except OSError:
        continue
    if tid == pid or name != "velmora":
        continue
    if libc.ptrace(PTRACE_SEIZE, tid, None, None) != 0:
        continue
    libc.ptrace(PTRACE_INTERRUPT, tid, None, None)
    os.waitpid(tid, WALL)
    frozen.append(tid)
print(f"frozen {len(frozen)}", flush=True)
sys.stdin.readline()
for tid in frozen:
    libc.ptrace(PTRACE_DETACH, tid, None, None)
print("thawed", flush=True)
