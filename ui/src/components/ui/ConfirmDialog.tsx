// A modal question with a confirm and a cancel button.
import { TriangleExclamationPoint } from "lucide-react";

import { QuestionBox } from "./questionBox";

type ConfirmType = "danger" | "info" | "warning";

const LOOK: Record<ConfirmType, { icon: string; button: string }> = {
  danger: { icon: "text-red-500", button: "bg-red-600 hover:bg-red-700" },
  info: { icon: "text-blue-500", button: "bg-blue-600 hover:bg-blue-700" },
  warning: { icon: "text-yellow-500", button: "bg-yellow-500 hover:bg-yellow-600" },
};

interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  onConfirm: () => void;
  onCancel: () => void;
  type?: ConfirmType;
}

export function ConfirmDialog({ isOpen, title, message, confirmText = "Confirm", cancelText = "Cancel", onConfirm, onCancel, type = "warning" }: ConfirmDialogProps) {
  if (!isOpen) return null;
  const look = LOOK[type];
  return (
    <QuestionBox
      icon={<TriangleExclamationPoint aria-hidden data-look={type} className={`h-6 w-6 shrink-0 ${look.icon}`} />}
      title={title}
      bodyClassName="min-h-[120px]"
      footerClassName="p-2"
      cancelText={cancelText}
      confirmText={confirmText}
      confirmClassName={look.button}
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <p className="py-4 text-sm text-gray-700">{message}</p>
    </QuestionBox>
  );
}
