// The question asked before a photo loses its edits.
import { RotateCcw } from "lucide-react";

import { QuestionBox } from "./questionBox";

export function ResetPhotoDialog({ isOpen, onConfirm, onCancel }: { isOpen: boolean; onConfirm: () => void; onCancel: () => void }) {
  if (!isOpen) return null;
  return (
    <QuestionBox
      icon={<RotateCcw aria-hidden className="h-6 w-6 shrink-0 text-orange-500" />}
      title="Reset Photo"
      bodyClassName="min-h-[80px]"
      footerClassName="p-4"
      cancelText="Cancel"
      confirmText="Reset Photo"
      confirmClassName="bg-orange-500 hover:bg-orange-600"
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <div className="py-4">
        <p className="text-sm text-gray-700">
          This will reset the photo to its original state and clear all adjustments, enhancements, and crop settings.
        </p>
        <p className="mt-2 text-xs text-gray-500">The photo will be reloaded from the original file. This action cannot be undone.</p>
      </div>
    </QuestionBox>
  );
}
