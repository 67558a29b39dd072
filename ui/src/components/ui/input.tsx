// A text field; for numbers, a field with its own up and down buttons inside the same border.
import { ChevronDown, ChevronUp } from "lucide-react";
import { useRef, type InputHTMLAttributes } from "react";

import { stepValue } from "../../lib/stepper";

type InputProps = InputHTMLAttributes<HTMLInputElement>;

const FIELD = "h-10 rounded-md border border-gray-300 bg-white text-sm text-ink";
// Width and height classes of a number field belong to its bordered group.
const SIZE_CLASS = /^(min-|max-)?[wh]-/;

// Sets the field's text the way typing does, so that React reports a real change event to the
// caller's onChange with the new text as the target's value.
function typeInto(field: HTMLInputElement, text: string) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  setValue?.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

export function Input({ type = "text", className = "", value, onChange, readOnly, ...rest }: InputProps) {
  const field = useRef<HTMLInputElement>(null);
  // A value without a way to change it is shown read-only.
  const locked = readOnly ?? (value !== undefined && onChange === undefined);

  if (type !== "number") {
    return <input type={type} value={value} onChange={onChange} readOnly={locked} className={`${FIELD} w-full px-3 ${className}`} {...rest} />;
  }

  const classes = className.split(/\s+/).filter(Boolean);
  const groupClasses = classes.filter((name) => SIZE_CLASS.test(name)).join(" ");
  const fieldClasses = classes.filter((name) => !SIZE_CLASS.test(name)).join(" ");
  const step = (direction: 1 | -1) => {
    if (!field.current) return;
    const next = stepValue(field.current.value, direction, rest.step, rest.min, rest.max);
    if (next !== null) typeInto(field.current, next);
  };
  const stepper = "flex flex-1 items-center justify-center text-gray-500 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-50";

  return (
    <div className={`flex overflow-hidden ${FIELD} ${groupClasses || "w-full"}`}>
      <input
        ref={field}
        type="number"
        value={value}
        onChange={onChange}
        readOnly={locked}
        className={`h-full min-w-0 flex-1 bg-transparent px-3 outline-none ${fieldClasses}`}
        {...rest}
      />
      <div className="flex w-8 shrink-0 flex-col border-l border-gray-300">
        <button type="button" aria-label="Increase" tabIndex={-1} disabled={rest.disabled || locked} onClick={() => step(1)} className={stepper}>
          <ChevronUp aria-hidden className="h-3 w-3" />
        </button>
        <button
          type="button"
          aria-label="Decrease"
          tabIndex={-1}
          disabled={rest.disabled || locked}
          onClick={() => step(-1)}
          className={`${stepper} border-t border-gray-300`}
        >
          <ChevronDown aria-hidden className="h-3 w-3" />
        </button>
      </div>
    </div>
  );
}
