# Reads gdb's "thread apply all bt" of a crashed test's core dump (from tests/support/lsan-retry.sh)
# and exits 0 when the crash is the fault of Qt Multimedia 6.4's PulseAudio teardown at exit, 1
# otherwise. Exactly this pair of stacks qualifies:
#
# - The crashing thread ("[Current thread is ...]") is a PulseAudio threaded main loop handling
#   what arrived or the events it watches (frames pa_mainloop_run, and pa_mainloop_dispatch or
#   pa_mainloop_prepare), and every one of its frames is libpulse's, libc's, the dynamic loader's
#   or the sanitizer runtime's. The loop either faults on the freed state (SIGSEGV) or one of
#   libpulse's own assertions on it fails (SIGABRT); in the latter case QtTest's crash handler may
#   still be on the stack, above the frame "<signal handler called>": those frames are QtTest's
#   or the system's and are not the fault. A frame of a GStreamer
#   PulseAudio element (libgstpulseaudio.so), of the test executable (our own code, such as the
#   capture's callbacks), of any other library or of an unknown place makes it some other fault. So
#   does the name of our capture's loop thread ("qorvel-capture"), where gdb knows thread names.
# - Another thread is inside Qt Multimedia's teardown of its PulseAudio device list on the way out
#   of the process: from its innermost frame outwards it runs libpulse's (or libc's, the loader's,
#   the sanitizer runtime's) frames up to one of pa_context_disconnect, pa_context_unref,
#   pa_threaded_mainloop_stop or pa_threaded_mainloop_free, called from libQt6Multimedia (or from a
#   frame of QPulseAudio..., where Qt's debug symbols are installed), and further out the exit
#   (exit, __run_exit_handlers, _dl_fini or __cxa_finalize). Where one of those four ends in a tail
#   call, the frame that libQt6Multimedia called is libpulse's and has no name.
#
# gdb writes a frame as "#N  0xADDR in FUNC (ARGS) from LIB" or, reading a core dump, as
# "#N  0xADDR in FUNC () at LIB" (FUNC may be empty) for a library without debug symbols, as
# "#N  [0xADDR in ]FUNC (ARGS) at SOURCE:LINE" with debug symbols, and as "#N  0xADDR in ?? ()"
# where it knows nothing.

# The file name of the library that holds a frame without debug symbols, or "".
function frame_library(line,    s) {
  if (!match(line, / (from|at) [^ ]+$/))
    return ""
  s = substr(line, RSTART, RLENGTH)
  sub(/^ (from|at) /, "", s)
  if (s !~ /\.so(\.[0-9]+)*$/)
    return ""
  sub(/.*\//, "", s)
  return s
}

# The source file of a frame with debug symbols, or "".
function frame_source(line,    s) {
  if (!match(line, / at [^ ]+:[0-9]+$/))
    return ""
  s = substr(line, RSTART + 4, RLENGTH - 4)
  sub(/:[0-9]+$/, "", s)
  return s
}

# Whether a frame is in a function whose whole name matches the expression `name`.
function in_function(line, name) {
  return line ~ ("^#[0-9]+ +(0x[0-9a-f]+ in )?(" name ") \\(")
}

# Whether a frame is libpulse's, libc's, the dynamic loader's or the sanitizer runtime's: by the
# library gdb names, or by the source file of glibc's detached debug symbols (built from its own
# folders: "./nptl/...", "../sysdeps/...") and of the sanitizer runtime ("/libsanitizer/").
function pulse_or_system_frame(line,    lib, src) {
  lib = frame_library(line)
  if (lib != "")
    return lib ~ /^(libpulse\.so|libpulsecommon-[0-9.]+\.so|libc\.so|ld-linux|libasan\.so|libubsan\.so|liblsan\.so)/
  src = frame_source(line)
  return src ~ /^\.\.?\/(nptl|sysdeps|stdlib|elf|malloc|string|csu|signal|misc|libio|posix|io)\// ||
         src ~ /\/libsanitizer\//
}

# Whether a frame is QtTest's crash handler's, which prints the stacks of a crashed test.
function crash_handler_frame(line) {
  return frame_library(line) ~ /^libQt6Test\.so/ || pulse_or_system_frame(line)
}

# Whether a frame is Qt Multimedia's own.
function qt_multimedia_frame(line) {
  return frame_library(line) ~ /^libQt6Multimedia\.so/ ||
         line ~ /^#[0-9]+ +(0x[0-9a-f]+ in )?QPulseAudio[A-Za-z]*::/
}

# Whether thread t is a PulseAudio main loop that is handling what arrived, in nothing but
# libpulse and the system's libraries.
function pulse_loop_dispatching(t,    i, f, run, dispatch) {
  if (t in ours)
    return 0
  i = 0
  if (t in handler) {
    for (; i < handler[t]; i++)
      if (!crash_handler_frame(frames[t, i]))
        return 0
    i++
  }
  for (; i < depth[t]; i++) {
    f = frames[t, i]
    if (!pulse_or_system_frame(f))
      return 0
    if (in_function(f, "pa_mainloop_run"))
      run = 1
    if (in_function(f, "pa_mainloop_dispatch|pa_mainloop_prepare"))
      dispatch = 1
  }
  return run && dispatch
}

# Whether thread t is inside Qt Multimedia's PulseAudio teardown at exit.
function in_qt_pulse_teardown(t,    i, call, at_exit) {
  for (i = 0; i < depth[t] && pulse_or_system_frame(frames[t, i]); i++)
    if (in_function(frames[t, i],
                    "pa_context_disconnect|pa_context_unref|pa_threaded_mainloop_stop|pa_threaded_mainloop_free"))
      call = 1
  if (i == depth[t] || !qt_multimedia_frame(frames[t, i]))
    return 0
  # A function that one of those calls last (a tail call) takes its place on the stack, nameless.
  if (!call && !(i > 0 && frame_library(frames[t, i - 1]) ~ /^libpulse\.so/ &&
                 frames[t, i - 1] ~ /^#[0-9]+ +0x[0-9a-f]+ in +(\?\? )?\(\)/))
    return 0
  for (; i < depth[t]; i++)
    if (in_function(frames[t, i], "exit|__GI_exit|__run_exit_handlers|_dl_fini|__cxa_finalize"))
      at_exit = 1
  return at_exit
}

/^\[Current thread is / {
  match($0, /LWP [0-9]+/)
  crashed = substr($0, RSTART, RLENGTH)
}
/^Thread [0-9]+ \(/ {
  match($0, /LWP [0-9]+/)
  lwp = substr($0, RSTART, RLENGTH)
  depth[lwp] = 0
  if (index($0, "\"qorvel-capture\""))
    ours[lwp] = 1
  next
}
# Frames before the first thread's heading (gdb's report of where the process stopped) are left out.
lwp != "" && /^#[0-9]+ / {
  if (index($0, "<signal handler called>") && !(lwp in handler))
    handler[lwp] = depth[lwp]
  frames[lwp, depth[lwp]++] = $0
}
END {
  if (crashed == "" || !(crashed in depth) || !pulse_loop_dispatching(crashed))
    exit 1
  for (t in depth)
    if (t != crashed && in_qt_pulse_teardown(t))
      exit 0
  exit 1
}
