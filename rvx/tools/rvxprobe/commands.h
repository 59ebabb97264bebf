// The rvxprobe commands; each returns the process exit status (0 done, 1 failed, 2 usage).
#pragma once

namespace rvxprobe {

int runList(int argc, char** argv);
int runRecv(int argc, char** argv);
int runSend(int argc, char** argv);
int runBench(int argc, char** argv);

// One line on standard error, "rvxprobe: " and the text.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rvxprobe
