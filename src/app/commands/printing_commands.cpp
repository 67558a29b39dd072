// The printer, colour and print-job commands.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/commands/commands.h"
#include "printing/print_job.h"
#include "printing/printer_info.h"
#include "support/text.h"

namespace velmora::app::commands {
namespace {

// The page's colour work is spread over the blocking pool, beside the worker that prints.
Reply print(AppHandle& app, const std::string& image, const printing::PrintSettings& settings) {
  // The runtime is captured by reference, so the spawn function is valid only while the
  // application's runtime lives; each job handed to it runs on the blocking pool, not on the
  // calling thread.
  auto& runtime = app.runtime();
  const printing::Spawn spawn = [&runtime](std::function<void()> job) {
    runtime.spawn_blocking(std::move(job));
  };
  const auto outcome = printing::print_photo(image, settings, app.printers(), printing::stdout_log(), spawn);
  // A failed print passes the error from print_photo back unchanged; a successful outcome is
  // converted to JSON as the reply.
  if (!outcome) return fail(outcome.error());
  return printing::to_json(*outcome);
}

Reply printer_list(platform::Printers& printers) {
  const auto list = printing::enumerate_printers(printers);
  // A failed enumeration fails the whole command, while an empty list still succeeds as an empty
  // JSON array.
  if (!list) return fail(list.error());
  Json answer = Json::array();
  for (const auto& printer : *list) answer.push_back(printing::to_json(printer));
  return answer;
}

Reply the_default_printer(platform::Printers& printers) {
  const auto printer = printing::default_printer(printers);
  if (!printer) return fail(printer.error());
  // The result holds an optional printer: a lookup error becomes a failure, but having no default
  // printer is a successful null reply.
  return *printer ? printing::to_json(**printer) : Json(nullptr);
}

Reply availability(platform::Printers& printers, const std::string& name) {
  const auto available = printing::is_printer_available(printers, name);
  if (!available) return fail(available.error());
  return Json(*available);
}

Reply resolution(platform::Printers& printers, const std::string& name) {
  const auto dpi = printing::printer_dpi(printers, name);
  if (!dpi) return fail(dpi.error());
  // The resolution is sent as a two-element array, so a printer reporting 600 by 1200 answers
  // [600, 1200].
  return Json::array({dpi->x, dpi->y});
}

// Shared by the availability and DPI commands, which both take one text argument named
// printerName.
constexpr auto kPrinterName = std::tuple{arg::text("printerName")};

void print_photo_cross_platform(CommandCall& call) {
  // The settings argument is parsed by read_print_settings before the lambda runs; the lambda's
  // reply becomes the command's answer.
  with_arguments(call,
                 std::tuple{arg::text("imageBase64"),
                            Arg<printing::PrintSettings>{"settings", printing::read_print_settings}},
                 [&call](const std::string& image, const printing::PrintSettings& settings) {
                   return print(call.app(), image, settings);
                 });
}

void get_printers_cross_platform(CommandCall& call) {
  call.answer(printer_list(call.app().printers()));
}

void get_default_printer_cross_platform(CommandCall& call) {
  call.answer(the_default_printer(call.app().printers()));
}

void is_printer_available_cross_platform(CommandCall& call) {
  with_arguments(call, kPrinterName,
                 [&call](const std::string& name) { return availability(call.app().printers(), name); });
}

void get_printer_dpi_cross_platform(CommandCall& call) {
  with_arguments(call, kPrinterName,
                 [&call](const std::string& name) { return resolution(call.app().printers(), name); });
}

void select_icc_file(CommandCall& call) {
  // The dialog offers .icc and .icm files; a cancelled dialog gives an empty list and a null
  // answer, and if several paths come back only the first is used.
  const auto chosen = call.app().shell().pick_files(
      {.title = "Open", .filters = {{.name = "ICC Profile", .patterns = {"*.icc", "*.icm"}}}});
  call.answer(chosen.empty() ? Json(nullptr) : Json(path_text(chosen.front())));
}

}  // namespace

std::span<const CommandRow> printing_rows() {
  using enum CommandKind;
  // Each row pairs a numeric id with a name, a kind and a handler; printing and the ICC dialog are
  // kTask, the printer queries kSync.
  static constexpr std::array kRows{
      CommandRow{1, {"print_photo_cross_platform", kTask, print_photo_cross_platform}},
      CommandRow{2, {"get_printers_cross_platform", kSync, get_printers_cross_platform}},
      CommandRow{3, {"get_default_printer_cross_platform", kSync, get_default_printer_cross_platform}},
      CommandRow{4, {"is_printer_available_cross_platform", kSync, is_printer_available_cross_platform}},
      CommandRow{12, {"select_icc_file", kTask, select_icc_file}},
      CommandRow{30, {"get_printer_dpi_cross_platform", kSync, get_printer_dpi_cross_platform}},
  };
  // The array is static, so the returned span stays valid after the function returns.
  return kRows;
}

}  // namespace velmora::app::commands
