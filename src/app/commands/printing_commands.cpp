// The printer, colour and print-job commands.
#include "app/commands/commands.h"
#include "platform/printers.h"
#include "printing/print_job.h"
#include "printing/printer_info.h"
#include "support/text.h"

namespace velmora::app::commands {

void print_photo_cross_platform(CommandCall& call) {
  const auto image = call.text("imageBase64");
  if (!image) return call.answer(fail(image.error()));
  const auto settings = call.read("settings", printing::read_print_settings);
  if (!settings) return call.answer(fail(settings.error()));
  const auto printers = platform::system_printers();
  // The page's colour work is spread over the blocking pool, beside this worker.
  auto& runtime = call.app().runtime();
  const printing::Spawn spawn = [&runtime](std::function<void()> job) {
    runtime.spawn_blocking(std::move(job));
  };
  const auto printed = printing::print_photo(*image, *settings, *printers, printing::stdout_log(), spawn);
  if (!printed) return call.answer(fail(printed.error()));
  call.answer(Json(nullptr));
}

void get_printers_cross_platform(CommandCall& call) {
  const auto list = printing::enumerate_printers(*platform::system_printers());
  if (!list) return call.answer(fail(list.error()));
  Json answer = Json::array();
  for (const auto& printer : *list) answer.push_back(printing::to_json(printer));
  call.answer(std::move(answer));
}

void get_default_printer_cross_platform(CommandCall& call) {
  const auto printer = printing::default_printer(*platform::system_printers());
  if (!printer) return call.answer(fail(printer.error()));
  call.answer(*printer ? printing::to_json(**printer) : Json(nullptr));
}

void is_printer_available_cross_platform(CommandCall& call) {
  const auto name = call.text("printerName");
  if (!name) return call.answer(fail(name.error()));
  const auto available = printing::is_printer_available(*platform::system_printers(), *name);
  if (!available) return call.answer(fail(available.error()));
  call.answer(Json(*available));
}

void get_printer_dpi_cross_platform(CommandCall& call) {
  const auto name = call.text("printerName");
  if (!name) return call.answer(fail(name.error()));
  const auto dpi = printing::printer_dpi(*platform::system_printers(), *name);
  if (!dpi) return call.answer(fail(dpi.error()));
  call.answer(Json::array({dpi->x, dpi->y}));
}

void select_icc_file(CommandCall& call) {
  const auto chosen = call.app().shell().pick_files(
      {.title = "Open", .filters = {{.name = "ICC Profile", .patterns = {"*.icc", "*.icm"}}}});
  call.answer(chosen.empty() ? Json(nullptr) : Json(path_text(chosen.front())));
}

}  // namespace velmora::app::commands
