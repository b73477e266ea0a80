# SPDX-License-Identifier: GPL-3.0-or-later
# Read by ctest after the discovered tests of this folder (sanitizer builds only): the sanitizer
# options of the tests that fault on purpose, each named.

# These expect the process to die by SIGSEGV. ASan's own SEGV handler would report the fault and
# exit with 1 instead, so it keeps out of their way.
foreach(test GuardedCallDeathTest.CrashOnAnotherThreadStillEndsTheProgram
             GuardedCallDeathTest.NestedCallsLeaveNoGuardBehind
             GuardedCallPauseDeathTest.FaultInHostCodeUnderAPluginCallIsNotTakenForThePlugins)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::handle_segv=0")
endforeach()
