#pragma once
// Calls the program makes to Windows itself that the tests need to see but whose effect Wine does
// not show: the program's import of each is redirected to a recorder that logs the call and then
// makes it.
//
//   {"call":"AllowSetForegroundWindow","dwProcessId":1234}

namespace standin {

// Once, from the program's thread; a program that does not import a function is left as it is.
void recordProgramImports();

}  // namespace standin
