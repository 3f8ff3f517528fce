#pragma once
// A terminal emulator screen (libvterm) that the program's terminal output is fed into, read
// back as rows of UTF-8 text and a cursor position. It answers the cursor query as a
// terminal does: its replies are collected for the caller to send back.
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace qzx::test {

struct ScreenCursor {
  int row = 0;     // from 1
  int column = 0;  // from 1
  friend bool operator==(const ScreenCursor&, const ScreenCursor&) = default;
};

class VtermScreen {
 public:
  VtermScreen(int rows, int columns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Bytes the program wrote to the terminal.
  void feed(std::string_view bytes);
  // What the terminal sent back since the last call (answers to queries).
  std::string takeReplies();

  // One row (from 1) as UTF-8, trailing blanks dropped.
  std::string row(int row) const;
  // Every row, the first at index 0.
  std::vector<std::string> text() const;
  ScreenCursor cursor() const;
  int bells() const { return bells_; }

 private:
  static void collectReply(const char* bytes, std::size_t length, void* self);
  static int countBell(void* self);

  int rows_;
  int columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
  std::string replies_;
  int bells_ = 0;
};

}  // namespace qzx::test
