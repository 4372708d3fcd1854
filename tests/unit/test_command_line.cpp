// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: the option table parsed in process, and the real program's exit codes and
// texts for --help, --version and a bad command line (it ends before any window or prompt).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "support/test_support.h"

namespace kx::app {
namespace {

// --scale takes a whole factor 1..8 and nothing else.
TEST(CommandLine, ScaleTakesAWholeFactorFromOneToEight) {
  // Each value is given alone after "--scale"; a scale of 0 marks a refused value, since 0 itself
  // is one of the refused inputs.
  struct Case {
    const char* value;
    int scale;  // 0: refused
  };
  // "8" is the upper bound and is accepted, while "9" is refused. A leading space, trailing
  // letters, an empty string, a fraction and a value too large for any integer are also refused.
  const Case kCases[] = {{"1", 1}, {"2", 2}, {"8", 8}, {"0", 0}, {"9", 0}, {"-1", 0}, {"2x", 0},
                         {"", 0}, {" 2", 0}, {"99999999999999999999", 0}, {"1.5", 0}};
  for (const Case& c : kCases) {
    std::string words[] = {"weihnachten", "--scale", c.value};
    // The words live in writable strings because ParseCommandLine takes char* like a real argv,
    // which ends with a null pointer.
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    // Temporary files catch what the parser prints, so the test's own terminal stays clean and
    // test::ReadAll can read the text back.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    CommandLine line;
    // argc is 3: the program name, the option and its value.
    const CommandLineResult result = ParseCommandLine(3, argv, line, out, err);
    if (c.scale) {
      EXPECT_EQ(result, CommandLineResult::kRun) << c.value;
      // value_or(0) turns an unset scale into a failed comparison instead of an exception.
      EXPECT_EQ(line.scale.value_or(0), c.scale) << c.value;
    } else {
      EXPECT_EQ(result, CommandLineResult::kUsage) << c.value;
      // rfind(text, 0) == 0 checks that stderr starts with the message; the usage text may follow
      // it.
      EXPECT_EQ(test::ReadAll(err).rfind("weihnachten: option '--scale': the scale must be a whole number from 1 to 8\n", 0),
                0u)
          << c.value;
    }
    // Both files are closed in every pass, so each case starts with fresh ones.
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(CommandLine, OptionsParseIntoTheirResults) {
  const std::string long_url = "http://h/" + std::string(4096, 'a');
  struct Case {
    std::vector<std::string> args;
    CommandLineResult result;
    const char* radio;        // expected value, null for none
    const char* first_error;  // expected first line on stderr, null for none
  };
  // A later "--radio" wins ("b"), and "--" ends the options, so a "--radio" after it is a stray
  // argument. "--rad" is accepted as a prefix, and the value keeps its case ("OFF"). long_url is 9
  // + 4096 = 4105 bytes and is refused, while its first 4096 bytes are accepted, so the limit is
  // inclusive.
  const Case kCases[] = {
      {{}, CommandLineResult::kRun, nullptr, nullptr},
      {{"--radio", "http://127.0.0.1:8000/live.mp3"}, CommandLineResult::kRun, "http://127.0.0.1:8000/live.mp3", nullptr},
      {{"--radio=off"}, CommandLineResult::kRun, "off", nullptr},
      {{"--rad", "OFF"}, CommandLineResult::kRun, "OFF", nullptr},
      {{"--radio", "a", "--radio", "b"}, CommandLineResult::kRun, "b", nullptr},
      {{"--", "--radio"}, CommandLineResult::kUsage, nullptr, "weihnachten: unexpected argument '--radio'\n"},
      {{"--help"}, CommandLineResult::kExit, nullptr, nullptr},
      {{"-h"}, CommandLineResult::kExit, nullptr, nullptr},
      {{"--version"}, CommandLineResult::kExit, nullptr, nullptr},
      {{"-V"}, CommandLineResult::kExit, nullptr, nullptr},
      {{"--nope"}, CommandLineResult::kUsage, nullptr, "weihnachten: unknown option '--nope'\n"},
      {{"--nope=3"}, CommandLineResult::kUsage, nullptr, "weihnachten: unknown option '--nope'\n"},
      {{"-x"}, CommandLineResult::kUsage, nullptr, "weihnachten: unknown option '-x'\n"},
      {{"--radio"}, CommandLineResult::kUsage, nullptr, "weihnachten: option '--radio' needs a value\n"},
      {{"--help=yes"}, CommandLineResult::kUsage, nullptr, nullptr},
      {{"snow"}, CommandLineResult::kUsage, nullptr, "weihnachten: unexpected argument 'snow'\n"},
      {{"--radio="}, CommandLineResult::kUsage, nullptr, "weihnachten: option '--radio': the station is empty\n"},
      {{"--radio", "http://a b"}, CommandLineResult::kUsage, nullptr, nullptr},
      {{"--radio", long_url}, CommandLineResult::kUsage, nullptr,
       "weihnachten: option '--radio': the station's URL is longer than 4096 bytes\n"},
      {{"--radio", long_url.substr(0, 4096)}, CommandLineResult::kRun, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    // argv[0] is the program name, as in a real start.
    std::vector<std::string> words = {"weihnachten"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // words is not resized after this point, so the pointers into its strings stay valid for the
    // call.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    CommandLine line;
    // Failures are labelled with the first argument, or "(none)".
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(ParseCommandLine(static_cast<int>(words.size()), argv.data(), line, out, err), c.result) << shown;
    const std::string out_text = test::ReadAll(out), err_text = test::ReadAll(err);
    if (c.radio) {
      // value_or("(none)") makes an unset radio differ from any expected station.
      EXPECT_EQ(line.radio.value_or("(none)"), c.radio) << shown;
    }
    // A usage result prints nothing on stdout; stderr gets the error line first, then the usage
    // text.
    if (c.result == CommandLineResult::kUsage) {
      EXPECT_EQ(out_text, "") << shown;
      // The first line is kept with its newline. If stderr has no newline, npos + 1 wraps to 0 and
      // the result is empty.
      const std::string first = err_text.substr(0, err_text.find('\n') + 1);
      if (c.first_error) {
        EXPECT_EQ(first, c.first_error) << shown;
      }
      // The leading "\n" requires the usage text to begin on a line after the error.
      EXPECT_NE(err_text.find("\nUsage: weihnachten [OPTION]...\n"), std::string::npos) << shown;
    } else {
      // kRun and kExit leave stderr empty; anything that --help or --version prints goes to out,
      // which is not checked here.
      EXPECT_EQ(err_text, "") << shown;
    }
    std::fclose(out);
    std::fclose(err);
  }
}

// status stays -1 and both texts stay empty when the program cannot be started.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// The real program, without a display: were it to go on past the command line, it would run
// on the terminal until killed.
ProgramRun RunProgram(std::vector<std::string> args) {
  // The fresh directory serves as HOME and holds the captured output.
  const std::string dir = test::MakeTempDir("cmdline");
  args.insert(args.begin(), KX_PROGRAM_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment is minimal: no DISPLAY is passed, and HOME is the empty temporary directory.
  std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "HOME=" + dir};
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null, so any read of input gets end of file instead of waiting; stdout and
  // stderr go to files that are read after the exit.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProgramRun run;
  pid_t pid = 0;
  // argv[0] is the full path of the program, so posix_spawn needs no PATH search.
  const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return run;
  // The child is polled every 10 ms for up to 20 s. After that it is killed and reaped, and the
  // signal in its status fails WIFEXITED.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &run.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &run.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // slurp reads the whole file; a file that is missing yields an empty string.
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  run.out = slurp(dir + "/out");
  run.err = slurp(dir + "/err");
  return run;
}

TEST(CommandLine, ProgramEndsWithItsExitCodeBeforeAnyWindow) {
  ProgramRun help = RunProgram({"--help"});
  ASSERT_TRUE(WIFEXITED(help.status));
  EXPECT_EQ(WEXITSTATUS(help.status), 0);
  // The usage line must be the first line of stdout.
  EXPECT_EQ(help.out.rfind("Usage: weihnachten [OPTION]...\n", 0), 0u) << help.out;
  // The help text must name the options, the environment variables, the configuration file and the
  // music box station.
  for (const char* word : {"--radio STATION", "--stations", "--version", "WEIHNACHTEN_RADIO", "WEIHNACHTEN_DIRECTORY",
                           "XDG_CONFIG_HOME", "weihnachten.conf", "musicbox:"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(help.err, "");

  ProgramRun version = RunProgram({"--version"});
  ASSERT_TRUE(WIFEXITED(version.status));
  EXPECT_EQ(WEXITSTATUS(version.status), 0);
  // The output must be exactly the name, the version and a newline.
  EXPECT_EQ(version.out, "weihnachten " KX_VERSION "\n");

  // "--snow" is an unknown option and "--radio" lacks its value; both must end with exit code 2
  // and the usage text on stderr.
  for (const char* bad : {"--snow", "--radio"}) {
    ProgramRun run = RunProgram({bad});
    ASSERT_TRUE(WIFEXITED(run.status)) << bad;
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << bad;
    EXPECT_EQ(run.out, "") << bad << ": no prompt, no terminal output";
    EXPECT_EQ(run.err.rfind("weihnachten: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nUsage: weihnachten [OPTION]...\n"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace kx::app
