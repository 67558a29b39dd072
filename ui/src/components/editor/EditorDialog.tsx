// The frame the editor's dialogs share: a titled dialog whose height follows its content, with its
// buttons in the footer. Closing it in any way but its own buttons calls `onClose`.
import type { ReactNode } from "react";

import { Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader } from "../ui/dialog";

// The footer's buttons: the one that applies the dialog's work, and the others.
export const PRIMARY_BUTTON =
  "h-9 rounded-md bg-accent px-4 text-sm font-medium text-white hover:bg-blue-600 disabled:cursor-not-allowed disabled:opacity-50";
export const SECONDARY_BUTTON = "h-9 rounded-md bg-gray-100 px-4 text-sm font-medium text-ink hover:bg-gray-200";

export interface EditorDialogProps {
  title: string;
  width: string;
  isOpen: boolean;
  onClose: () => void;
  bodyClassName: string;
  footer: ReactNode;
  children: ReactNode;
}

export function EditorDialog({ title, width, isOpen, onClose, bodyClassName, footer, children }: EditorDialogProps) {
  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <DialogContent width={width} autoHeight onClose={onClose} aria-label={title}>
        <DialogHeader>
          <h2 className="text-lg font-semibold">{title}</h2>
        </DialogHeader>
        <DialogBody className={bodyClassName}>{children}</DialogBody>
        <DialogFooter>{footer}</DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
