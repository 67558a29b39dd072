// The operator's own frame sizes: list, add, edit and delete.
import { useCallback, useState } from "react";

import { frameSizeFormOf, frameSizeLine, frameSizeRequest, emptyFrameSizeForm, type FrameSizeForm } from "../../lib/preview/managerForms";
import { safeInvoke } from "../../lib/native";
import type { FrameSizeRecord } from "../../lib/types";
import { Input } from "../ui/input";
import { CatalogueManagerDialog, CustomBadge, Field } from "./CatalogueManagerDialog";
import { useCatalogueManager } from "./useCatalogueManager";

const WORDS = { loadFailure: "Failed to load frame sizes:", saveFailure: "Failed to save frame size:", deleteFailure: "Failed to delete frame size:" };

export function FrameSizeManager({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const loadAll = useCallback(() => safeInvoke("get_all_frame_sizes"), []);
  const manager = useCatalogueManager<FrameSizeRecord>(isOpen, loadAll, WORDS);
  const [form, setForm] = useState<FrameSizeForm>(emptyFrameSizeForm);
  const change = (key: keyof FrameSizeForm) => (event: { target: { value: string } }) => setForm((now) => ({ ...now, [key]: event.target.value }));

  const close = () => {
    setForm(emptyFrameSizeForm());
    manager.setAdding(false);
    manager.setEditingId(null);
    manager.setError(null);
  };

  const save = async () => {
    const request = frameSizeRequest(form);
    if ("error" in request) {
      manager.setError(request.error);
      return;
    }
    const id = manager.editingId;
    const sent = await manager.save(() =>
      id ? safeInvoke("update_frame_size", { request: { id, ...request } }) : safeInvoke("create_frame_size", { request }),
    );
    if (sent) setForm(emptyFrameSizeForm());
  };

  return (
    <CatalogueManagerDialog
      isOpen={isOpen}
      onClose={onClose}
      title="Frame Size Manager"
      width={600}
      entryName="Frame Size"
      error={manager.error}
      busy={manager.busy}
      formOpen={manager.adding || manager.editingId !== null}
      editing={manager.editingId !== null}
      onAdd={() => {
        setForm(emptyFrameSizeForm());
        manager.setEditingId(null);
        manager.setAdding(true);
      }}
      onSave={() => void save()}
      onCancel={close}
      form={
        <>
          <Field label="Name *">
            <Input value={form.name} onChange={change("name")} placeholder={'e.g., 12×16"'} />
          </Field>
          <Field label="Description">
            <Input value={form.description} onChange={change("description")} placeholder="e.g., Large portrait frame" />
          </Field>
          <Field label="Width (inches) *">
            <Input type="number" step="0.1" min="0.1" value={form.widthText} onChange={change("widthText")} placeholder="12.0" />
          </Field>
          <Field label="Height (inches) *">
            <Input type="number" step="0.1" min="0.1" value={form.heightText} onChange={change("heightText")} placeholder="16.0" />
          </Field>
        </>
      }
      records={manager.records}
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
      onEdit={(record) => {
        setForm(frameSizeFormOf(record));
        manager.setEditingId(record.id);
        manager.setAdding(false);
      }}
      onDelete={(record) =>
        void manager.remove("Are you sure you want to delete this frame size?", () => safeInvoke("delete_frame_size", { id: record.id }))
      }
      question={manager.question}
      onAnswer={manager.answerQuestion}
    />
  );
}
