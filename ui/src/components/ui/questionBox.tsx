// The frame the fixed-layout confirmation boxes share: a blurred backdrop, a header with icon,
// title and cross, a body, and a footer of two buttons.
import { X } from "lucide-react";
import { useId, type ReactNode } from "react";
import { createPortal } from "react-dom";

import { useEscapeToDismiss, useFocusWhileShown } from "./modalKeys";

interface QuestionBoxProps {
  icon: ReactNode;
  title: string;
  children: ReactNode;
  bodyClassName: string;
  footerClassName: string;
  cancelText: string;
  confirmText: string;
  confirmClassName: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function QuestionBox({ icon, title, children, bodyClassName, footerClassName, cancelText, confirmText, confirmClassName, onConfirm, onCancel }: QuestionBoxProps) {
  const titleId = useId();
  useEscapeToDismiss(true, onCancel);
  // The focus rests on the answer that changes nothing.
  const cancelButton = useFocusWhileShown<HTMLButtonElement>();
  return createPortal(
    <div className="fixed inset-0 z-[60] flex items-center justify-center text-left text-ink">
      <div data-question-backdrop="" className="absolute inset-0 bg-black/50 backdrop-blur-sm" onClick={onCancel} />
      <div role="alertdialog" aria-modal="true" aria-labelledby={titleId} className="relative mx-4 w-full max-w-md rounded-lg bg-white shadow-xl">
        <div className="flex items-center justify-between gap-3 border-b border-gray-200 p-4">
          <div className="flex min-w-0 items-center gap-3">
            {icon}
            <h3 id={titleId} className="truncate text-lg font-semibold text-ink">
              {title}
            </h3>
          </div>
          <button type="button" aria-label="Close" onClick={onCancel} className="shrink-0 rounded-full p-1 text-gray-400 hover:bg-gray-100 hover:text-gray-600">
            <X aria-hidden className="h-5 w-5" />
          </button>
        </div>
        <div className={`flex items-center px-4 ${bodyClassName}`}>{children}</div>
        <div className={`flex justify-end gap-3 border-t border-gray-200 ${footerClassName}`}>
          <button ref={cancelButton} type="button" onClick={onCancel} className="rounded-md bg-gray-100 px-4 py-2 text-sm font-medium text-gray-700 hover:bg-gray-200">
            {cancelText}
          </button>
          <button type="button" onClick={onConfirm} className={`rounded-md px-4 py-2 text-sm font-medium text-white ${confirmClassName}`}>
            {confirmText}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
