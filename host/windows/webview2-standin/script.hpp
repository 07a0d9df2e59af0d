#pragma once
// The test's script: what the page, the player and the browser do, one JSON object a line in the
// file VEXMOOR_WV2_STANDIN_SCRIPT names, run in order from the environment's creation on.
//
//   {"do":"mark","name":"crash"}                        nothing: a place in the log
//   {"do":"wait","ms":500}                              let time pass
//   {"do":"wait-for","match":{"call":"event","event":"NavigationCompleted"},"count":1,"timeoutMs":20000}
//                                                       until the log has that many lines with those fields
//   {"do":"wait-file","path":"Z:\\tmp\\go"}             until that file exists
//   {"do":"hold-injection"} / {"do":"release-injection"}
//                                                       completes AddScriptToExecuteOnDocumentCreated late
//   {"do":"navigate","uri":"https://…"}                 the page follows a link ("frame-navigate": in a frame)
//   {"do":"new-window","uri":"https://…"}               the page calls window.open
//   {"do":"web-message","source":"vexmoor://app/index.html","string":"…"}   (or "json": any value)
//   {"do":"process-failed","kind":"RENDER_PROCESS_EXITED","exitCode":1}
//   {"do":"key","virtualKey":122,"kind":"KEY_DOWN","repeat":false,"ctrl":false,"alt":false}
//   {"do":"answer-dialog","button":"OK"}                waits for the program's message box, records
//                                                       it, presses OK (or "Cancel", "Yes", "No")
//   {"do":"window"}                                     records the program's window as Win32 reports it
//   {"do":"minimise"} / {"do":"restore"} / {"do":"deactivate"} / {"do":"activate"}
//   {"do":"resize","width":800,"height":500}            the player drags the window's edge
//   {"do":"set","navigateToStringUri":"data:text/html,"}
//   {"do":"set","browserExitMs":2000}                   the browser process's time to end once its
//                                                       web view closed (50 ms unless set)
//   {"do":"close"}                                      the player closes the window
//
// Each step is recorded ({"call":"script","do":…}) before it runs; a wait that times out is
// recorded and ends the script.
#include <string>

namespace standin {

void startScript();

}  // namespace standin
