// The operator's own mat boards: list, add, edit and delete.
import { X } from "lucide-react";
import { emptyMatBoardForm, matBoardFormOf, matBoardRequest, thicknessInchesText, typedThickness, widthsLine, withAddedWidth, type MatBoardForm } from "../../lib/preview/managerForms";
import { safeInvoke } from "../../lib/native";
import type { MatBoardCreateRequest, MatBoardRecord } from "../../lib/types";
import { Input } from "../ui/input";
import { CatalogueManagerDialog, CustomBadge, Field } from "./CatalogueManagerDialog";
import { useCatalogueManager, type CatalogueForms } from "./useCatalogueManager";

const WORDS = { loadFailure: "Failed to load mat boards:", saveFailure: "Failed to save mat board:", deleteFailure: "Failed to delete mat board:" };
const loadAll = () => safeInvoke("get_all_mat_boards");
const FORMS: CatalogueForms<MatBoardRecord, MatBoardForm, MatBoardCreateRequest> = {
  empty: emptyMatBoardForm,
  of: matBoardFormOf,
  request: matBoardRequest,
  create: (request) => safeInvoke("create_mat_board", { request }),
  update: (id, request) => safeInvoke("update_mat_board", { request: { id, ...request } }),
};

export function MatBoardManager({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const manager = useCatalogueManager(isOpen, loadAll, WORDS, FORMS);
  const { form, setForm } = manager;
  const change = (key: "name" | "color" | "thicknessText" | "widthToAdd") => (event: { target: { value: string } }) =>
    setForm((now) => ({ ...now, [key]: event.target.value }));

  const addWidth = () => {
    const added = withAddedWidth(form.available_widths, form.widthToAdd);
    if (added === null) return;
    if ("error" in added) manager.showError(added.error);
    else {
      manager.showError(null);
      setForm((now) => ({ ...now, available_widths: added, widthToAdd: "" }));
    }
  };

  return (
    <CatalogueManagerDialog
      isOpen={isOpen}
      onClose={onClose}
      title="Mat Board Manager"
      width={700}
      entryName="Mat Board"
      manager={manager}
      form={
        <>
          <Field label="Name *">
            <Input value={form.name} onChange={change("name")} placeholder="e.g., Custom White" />
          </Field>
          <div className="flex flex-col gap-1">
            <span className="text-xs font-medium text-gray-700">Color *</span>
            <div className="flex gap-2">
              <input type="color" aria-label="Color picker" value={form.color} onChange={change("color")} className="h-10 w-10 shrink-0 cursor-pointer rounded border border-gray-300" />
              <Input aria-label="Color" value={form.color} onChange={change("color")} placeholder="#ffffff" />
            </div>
          </div>
          <Field label="Thickness (inches) *">
            <Input
              type="number"
              step="0.001"
              min="0.001"
              value={form.thicknessText}
              onChange={change("thicknessText")}
              // An emptied thickness shows the default it stands for once the field is left.
              onBlur={() => setForm((now) => (now.thicknessText.trim() === "" ? { ...now, thicknessText: String(typedThickness("")) } : now))}
            />
          </Field>
          <div className="col-span-2 flex flex-col gap-1">
            <span className="text-xs font-medium text-gray-700">Available Widths (inches) *</span>
            <div className="flex flex-wrap gap-1">
              {form.available_widths.map((width) => (
                <span key={width} data-width-chip={width} className="flex items-center gap-1 rounded-full bg-blue-100 px-2 py-0.5 text-xs text-blue-700">
                  {`${width}"`}
                  <button
                    type="button"
                    aria-label={`Remove ${width}"`}
                    onClick={() => setForm((now) => ({ ...now, available_widths: now.available_widths.filter((kept) => kept !== width) }))}
                    className="rounded-full hover:text-blue-900"
                  >
                    <X aria-hidden size={12} />
                  </button>
                </span>
              ))}
            </div>
            <div className="flex gap-2">
              <Input type="number" step="0.125" min="0.125" value={form.widthToAdd} onChange={change("widthToAdd")} placeholder="Add width (inches)" />
              <button type="button" onClick={addWidth} className="rounded-md bg-gray-200 px-3 text-sm font-medium text-gray-700 hover:bg-gray-300">
                Add
              </button>
            </div>
          </div>
        </>
      }
      row={(record) => (
        <>
          <span title={record.color} className="h-8 w-8 shrink-0 rounded border border-gray-300" style={{ backgroundColor: record.color }} />
          <div className="min-w-0">
            <p className="text-sm font-medium text-ink">
              {record.name}
              <CustomBadge />
            </p>
            <p className="text-xs text-secondary">{`Thickness: ${thicknessInchesText(record.thickness_mm)}`}</p>
            <p className="text-xs text-secondary">{`Widths: ${widthsLine(record.available_widths)}`}</p>
          </div>
        </>
      )}
      onDelete={(record) =>
        void manager.remove("Are you sure you want to delete this mat board?", () => safeInvoke("delete_mat_board", { id: record.id }))
      }
    />
  );
}
