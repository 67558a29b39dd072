// The frame the editor's dialogs share: a titled dialog whose height follows its content, with its
// two buttons in the footer: another (Reset, Cancel) and Apply. Closing it in any way but its own
// buttons calls `onClose`.
import type { ReactNode } from "react";

import { Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader } from "../ui/dialog";

// The footer's buttons: the one that applies the dialog's work, and the other.
const PRIMARY_BUTTON =
  "h-9 rounded-md bg-accent px-4 text-sm font-medium text-white hover:bg-blue-600 disabled:cursor-not-allowed disabled:opacity-50";
const SECONDARY_BUTTON = "h-9 rounded-md bg-gray-100 px-4 text-sm font-medium text-ink hover:bg-gray-200";

// What sets one editor dialog apart from the other: its title, width and the room about its body.
export interface EditorDialogLook {
  title: string;
  width: string;
  bodyClassName: string;
}

interface EditorDialogProps {
  look: EditorDialogLook;
  isOpen: boolean;
  onClose: () => void;
  otherButton: { text: string; onClick: () => void };
  onApply: () => void;
  // Apply is held back until the dialog has something to apply.
  canApply?: boolean;
  children: ReactNode;
}

export function EditorDialog({ look, isOpen, onClose, otherButton, onApply, canApply = true, children }: EditorDialogProps) {
  const { title, width, bodyClassName } = look;
  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <DialogContent width={width} autoHeight onClose={onClose} aria-label={title}>
        <DialogHeader>
          <h2 className="text-lg font-semibold">{title}</h2>
        </DialogHeader>
        <DialogBody className={bodyClassName}>{children}</DialogBody>
        <DialogFooter>
          <button type="button" onClick={otherButton.onClick} className={SECONDARY_BUTTON}>
            {otherButton.text}
          </button>
          <button type="button" onClick={onApply} disabled={!canApply} className={PRIMARY_BUTTON}>
            Apply
          </button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
