// A drop-down choice: a button that opens a list of options drawn above everything.
import { Check, ChevronDown } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";

import { moveHighlight } from "../../lib/listNavigation";
import { useEscapeToDismiss } from "./modalKeys";

export interface SelectOption {
  value: string;
  label: string;
  description?: string;
  disabled?: boolean;
  title?: string; // the tooltip over the option
}

type SelectHeight = "sm" | "md" | "lg" | "auto";

const HEIGHTS: Record<SelectHeight, string> = { sm: "h-8", md: "h-10", lg: "h-12", auto: "py-2" };
// A height in the caller's classes wins over the named height.
const HEIGHT_CLASS = /(^|\s)(min-|max-)?h-\S+/;

interface SelectProps {
  options: SelectOption[];
  value: string | undefined;
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  height?: SelectHeight;
  className?: string;
  id?: string;
  "aria-label"?: string;
}

export function Select({
  options,
  value,
  onChange,
  placeholder = "Select an option",
  disabled = false,
  height = "md",
  className = "",
  id,
  "aria-label": ariaLabel,
}: SelectProps) {
  const [open, setOpen] = useState(false);
  const [highlighted, setHighlighted] = useState(-1);
  const [listStyle, setListStyle] = useState<CSSProperties>({});
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);

  const chosen = options.find((option) => option.value === value);

  const close = useCallback(() => {
    setOpen(false);
    setHighlighted(-1);
  }, []);

  const choose = useCallback(
    (option: SelectOption) => {
      if (option.disabled) return;
      onChange(option.value);
      close();
    },
    [onChange, close],
  );

  // Escape closes the open list, and not the dialog the select lies in.
  useEscapeToDismiss(open, close);

  // The list follows its button when the page scrolls or the window changes size.
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const rect = button.current?.getBoundingClientRect();
      if (rect) setListStyle({ position: "fixed", top: rect.bottom + 4, left: rect.left, width: rect.width });
    };
    place();
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        setHighlighted((now) => moveHighlight(now, options.length, event.key === "ArrowDown" ? "next" : "previous"));
      } else if (event.key === "Enter") {
        // The focused button would otherwise take Enter as a click and close the list.
        event.preventDefault();
        const option = options[highlighted];
        if (option) choose(option);
      }
    };
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!button.current?.contains(target) && !list.current?.contains(target)) close();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onPress);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onPress);
    };
  }, [open, options, highlighted, choose, close]);

  useEffect(() => {
    if (!open || highlighted < 0) return;
    list.current?.children[highlighted]?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [open, highlighted]);

  const heightClass = HEIGHT_CLASS.test(className) ? "" : HEIGHTS[height];
  return (
    <>
      <button
        ref={button}
        id={id}
        type="button"
        aria-label={ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => (open ? close() : setOpen(true))}
        className={`flex w-full items-center justify-between gap-2 rounded-md border border-gray-300 bg-white px-2 text-left text-sm transition-shadow outline-none ${heightClass} ${
          disabled ? "cursor-not-allowed opacity-50" : "cursor-pointer"
        } ${open ? "ring-2 ring-indigo-500" : ""} ${className}`}
      >
        <span className="min-w-0 flex-1">
          {chosen ? (
            <>
              <span className="block truncate text-ink">{chosen.label}</span>
              {chosen.description && <span className="block truncate text-xs text-gray-500">{chosen.description}</span>}
            </>
          ) : (
            <span className="block truncate text-gray-400">{placeholder}</span>
          )}
        </span>
        <ChevronDown aria-hidden className={`h-4 w-4 shrink-0 text-gray-500 transition-transform ${open ? "rotate-180" : ""}`} />
      </button>
      {open &&
        createPortal(
          <div
            ref={list}
            role="listbox"
            style={listStyle}
            className="z-[1000] max-h-60 overflow-y-auto rounded-md border border-gray-200 bg-white py-1 shadow-lg"
          >
            {options.map((option, index) => {
              const selected = option.value === value;
              return (
                <div
                  key={option.value}
                  role="option"
                  aria-selected={selected}
                  aria-disabled={option.disabled || undefined}
                  title={option.title}
                  data-highlighted={index === highlighted || undefined}
                  onMouseEnter={() => setHighlighted(index)}
                  onMouseDown={(event) => {
                    if (event.button !== 0) return;
                    event.preventDefault();
                    choose(option);
                  }}
                  className={`flex items-center justify-between gap-2 px-3 py-2 text-sm ${
                    option.disabled ? "cursor-not-allowed opacity-50" : "cursor-pointer"
                  } ${selected ? "bg-indigo-50 text-indigo-900" : index === highlighted ? "bg-gray-100" : ""}`}
                >
                  <span className="min-w-0">
                    <span className={`block truncate ${selected ? "font-medium" : ""}`}>{option.label}</span>
                    {option.description && <span className="block truncate text-xs text-gray-500">{option.description}</span>}
                  </span>
                  {selected && <Check aria-hidden className="h-4 w-4 shrink-0 text-indigo-600" />}
                </div>
              );
            })}
          </div>,
          document.body,
        )}
    </>
  );
}
