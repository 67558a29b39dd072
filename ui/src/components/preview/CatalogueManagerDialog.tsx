// The frame both catalogue managers are drawn in: the dialog, the error box, the form box with its
// Save and Cancel buttons, the add button, the list with its edit and delete buttons, and the
// delete question.
import { Pen, Plus, Save, Trash2, X } from "lucide-react";
import type { ReactNode } from "react";

import { ConfirmDialog } from "../ui/ConfirmDialog";
import { Dialog, DialogBody, DialogContent, DialogHeader } from "../ui/dialog";
import type { PendingQuestion } from "./useCatalogueManager";

// What the dialog draws of a manager's state, and what its buttons call.
interface ManagerView<R> {
  records: R[];
  busy: boolean;
  error: string | null;
  adding: boolean;
  editingId: string | null;
  startAdding: () => void;
  startEditing: (record: R) => void;
  submit: () => Promise<void>;
  cancel: () => void;
  question: PendingQuestion | null;
  answerQuestion: (confirmed: boolean) => void;
}

interface CatalogueManagerDialogProps<R> {
  isOpen: boolean;
  onClose: () => void;
  title: string;
  width: number;
  // "Frame Size" or "Mat Board": the form's title and the add button name it.
  entryName: string;
  manager: ManagerView<R>;
  form: ReactNode;
  row: (record: R) => ReactNode;
  onDelete: (record: R) => void;
}

export function CatalogueManagerDialog<R extends { id: string }>(props: CatalogueManagerDialogProps<R>) {
  const { isOpen, onClose, title, width, entryName, manager } = props;
  const { error, busy, records } = manager;
  const editing = manager.editingId !== null;
  const formOpen = manager.adding || editing;
  return (
    <>
      <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
        <DialogContent onClose={onClose} width={width} autoHeight aria-label={title}>
          <DialogHeader>
            <h2 className="text-lg font-semibold text-ink">{title}</h2>
          </DialogHeader>
          <DialogBody className="p-2.5">
            {error && <div data-manager-error="" className="mb-4 rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700">{error}</div>}
            {formOpen ? (
              <div data-manager-form="" className="mb-4 rounded-lg bg-gray-50 p-4">
                <h3 className="mb-3 text-sm font-semibold text-ink">{editing ? `Edit ${entryName}` : `Add New ${entryName}`}</h3>
                <div className="grid grid-cols-2 gap-3">{props.form}</div>
                <div className="mt-4 flex gap-2">
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => void manager.submit()}
                    className="flex items-center gap-1 rounded-md bg-accent px-3 py-2 text-sm font-medium text-white hover:bg-blue-600 disabled:opacity-50"
                  >
                    <Save aria-hidden size={16} />
                    {busy ? "Saving..." : "Save"}
                  </button>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={manager.cancel}
                    className="flex items-center gap-1 rounded-md bg-gray-200 px-3 py-2 text-sm font-medium text-gray-700 hover:bg-gray-300 disabled:opacity-50"
                  >
                    <X aria-hidden size={16} />
                    Cancel
                  </button>
                </div>
              </div>
            ) : (
              <button
                type="button"
                onClick={manager.startAdding}
                className="mb-4 flex items-center gap-2 rounded-md bg-accent px-3 py-2 text-sm font-medium text-white hover:bg-blue-600"
              >
                <Plus aria-hidden size={16} />
                {`Add New ${entryName}`}
              </button>
            )}
            <div data-manager-list="" className="max-h-96 space-y-2 overflow-y-auto">
              {busy && records.length === 0 ? (
                <p className="py-4 text-center text-sm text-secondary">Loading...</p>
              ) : (
                records.map((record) => (
                  <div key={record.id} data-manager-row={record.id} className="flex items-center justify-between gap-3 rounded-lg border border-divider p-3">
                    <div className="flex min-w-0 flex-1 items-center gap-3">{props.row(record)}</div>
                    <div className="flex shrink-0 gap-1">
                      <button type="button" title="Edit" aria-label="Edit" onClick={() => manager.startEditing(record)} className="rounded p-2 text-accent hover:bg-blue-50">
                        <Pen aria-hidden size={16} />
                      </button>
                      <button type="button" title="Delete" aria-label="Delete" onClick={() => props.onDelete(record)} className="rounded p-2 text-red-600 hover:bg-red-50">
                        <Trash2 aria-hidden size={16} />
                      </button>
                    </div>
                  </div>
                ))
              )}
            </div>
          </DialogBody>
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        isOpen={manager.question !== null}
        type="danger"
        title={`Delete ${entryName}`}
        message={manager.question?.message ?? ""}
        confirmText="Delete"
        cancelText="Cancel"
        onConfirm={() => manager.answerQuestion(true)}
        onCancel={() => manager.answerQuestion(false)}
      />
    </>
  );
}

export function CustomBadge() {
  return <span className="ml-2 rounded bg-blue-100 px-1.5 py-0.5 text-xs font-medium text-blue-700">Custom</span>;
}

export function Field({ label, children, wide = false }: { label: string; children: ReactNode; wide?: boolean }) {
  return (
    <label className={`flex flex-col gap-1 ${wide ? "col-span-2" : ""}`}>
      <span className="text-xs font-medium text-gray-700">{label}</span>
      {children}
    </label>
  );
}
