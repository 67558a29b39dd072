#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/dispatcher.h"

namespace velmora::app {
namespace {

// Every file's rows, each at its place. A place that two rows claim or that lies beyond the
// number of rows (so that another stays empty) is a mistake in the rows: the first use of the
// table throws, before any command runs.
std::vector<CommandEntry> joined_rows() {
  const std::span<const commands::CommandRow> files[] = {commands::printing_rows(), commands::shell_rows(),
                                                         commands::server_rows(), commands::photo_rows()};
  std::size_t count = 0;
  for (const auto rows : files) count += rows.size();
  std::vector<std::optional<CommandEntry>> placed(count);
  for (const auto rows : files) {
    for (const auto& row : rows) {
      if (row.place == 0 || row.place > count || placed[row.place - 1]) {
        throw std::logic_error("The command table has no free place " + std::to_string(row.place) + " for " +
                               std::string(row.entry.name));
      }
      placed[row.place - 1] = row.entry;
    }
  }
  std::vector<CommandEntry> table;
  table.reserve(count);
  for (const auto& entry : placed) table.push_back(*entry);
  return table;
}

}  // namespace

std::span<const CommandEntry> command_table() {
  static const std::vector<CommandEntry> table = joined_rows();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : command_table()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace velmora::app
