// The operator's own frame sizes: list, add, edit and delete.
import { frameSideText, frameSizeFormOf, frameSizeLine, frameSizeRequest, emptyFrameSizeForm, type FrameSizeForm } from "../../lib/preview/managerForms";
import { safeInvoke } from "../../lib/native";
import type { FrameSizeCreateRequest, FrameSizeRecord } from "../../lib/types";
import { Input } from "../ui/input";
import { CatalogueManagerDialog, CustomBadge, Field } from "./CatalogueManagerDialog";
import { useCatalogueManager, type CatalogueForms } from "./useCatalogueManager";

const WORDS = { loadFailure: "Failed to load frame sizes:", saveFailure: "Failed to save frame size:", deleteFailure: "Failed to delete frame size:" };
const loadAll = () => safeInvoke("get_all_frame_sizes");
const FORMS: CatalogueForms<FrameSizeRecord, FrameSizeForm, FrameSizeCreateRequest> = {
  empty: emptyFrameSizeForm,
  of: frameSizeFormOf,
  request: frameSizeRequest,
  create: (request) => safeInvoke("create_frame_size", { request }),
  update: (id, request) => safeInvoke("update_frame_size", { request: { id, ...request } }),
};

export function FrameSizeManager({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const manager = useCatalogueManager(isOpen, loadAll, WORDS, FORMS);
  const { form, setForm } = manager;
  const change = (key: keyof FrameSizeForm) => (event: { target: { value: string } }) => setForm((now) => ({ ...now, [key]: event.target.value }));
  const changeSide = (key: "widthText" | "heightText") => (event: { target: { value: string } }) =>
    setForm((now) => ({ ...now, [key]: frameSideText(event.target.value) }));

  return (
    <CatalogueManagerDialog
      isOpen={isOpen}
      onClose={onClose}
      title="Frame Size Manager"
      width={600}
      entryName="Frame Size"
      manager={manager}
      form={
        <>
          <Field label="Name *">
            <Input value={form.name} onChange={change("name")} placeholder={'e.g., 12×16"'} />
          </Field>
          <Field label="Description">
            <Input value={form.description} onChange={change("description")} placeholder="e.g., Large portrait frame" />
          </Field>
          <Field label="Width (inches) *">
            <Input type="number" step="0.1" min="0.1" value={form.widthText} onChange={changeSide("widthText")} placeholder="12.0" />
          </Field>
          <Field label="Height (inches) *">
            <Input type="number" step="0.1" min="0.1" value={form.heightText} onChange={changeSide("heightText")} placeholder="16.0" />
          </Field>
        </>
      }
      row={(record) => (
        <div className="min-w-0">
          <p className="text-sm font-medium text-ink">
            {record.name}
            <CustomBadge />
          </p>
          {record.description && <p className="text-xs text-secondary">{record.description}</p>}
          <p className="text-xs text-secondary">{frameSizeLine(record)}</p>
        </div>
      )}
      onDelete={(record) =>
        void manager.remove("Are you sure you want to delete this frame size?", () => safeInvoke("delete_frame_size", { id: record.id }))
      }
    />
  );
}
