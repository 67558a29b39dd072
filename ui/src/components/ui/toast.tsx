// Toast notices: outcomes the operator must see, shown at the top centre for a fixed time. They
// lie over the canvas's toolbar: a click on a toast (its cross aside) reaches what lies under it,
// and a toast under the pointer fades, so that the toolbar can be seen and used meanwhile.
import { CircleCheck, CircleExclamationPoint, CircleX, X, type LucideIcon } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";

type ToastType = "success" | "error" | "warning" | "info";

interface Toast {
  id: string;
  type: ToastType;
  title: string;
  message?: string;
}

// Every toast stays this long; no caller can change it.
const TOAST_DURATION_MS = 2000;
const TOAST_ENTER_DELAY_MS = 10;
const TOAST_LEAVE_MS = 300;

export interface ToastApi {
  showToast(toast: Omit<Toast, "id">): void;
  showSuccess(title: string, message?: string): void;
  showError(title: string, message?: string): void;
  showWarning(title: string, message?: string): void;
  showInfo(title: string, message?: string): void;
  removeToast(id: string): void;
}

const ToastContext = createContext<ToastApi | null>(null);

let toastCounter = 0;
const newToastId = () => `${Date.now().toString(36)}-${(toastCounter++).toString(36)}-${Math.random().toString(36).slice(2, 8)}`;

// Whether the pointer is over one of the toasts in `column`, followed while any is shown.
function usePointerOver(column: RefObject<HTMLDivElement | null>, shown: boolean): boolean {
  const [over, setOver] = useState(false);
  useEffect(() => {
    setOver(false);
    if (!shown) return;
    const follow = (event: MouseEvent) => {
      const notices = [...(column.current?.children ?? [])].map((notice) => notice.getBoundingClientRect());
      setOver(notices.some((box) => event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom));
    };
    document.addEventListener("mousemove", follow, { passive: true });
    return () => document.removeEventListener("mousemove", follow);
  }, [column, shown]);
  return over;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const column = useRef<HTMLDivElement>(null);
  const seeThrough = usePointerOver(column, toasts.length > 0);

  const removeToast = useCallback((id: string) => setToasts((list) => list.filter((toast) => toast.id !== id)), []);
  const showToast = useCallback(
    (toast: Omit<Toast, "id">) => setToasts((list) => [...list, { ...toast, id: newToastId() }]),
    [],
  );
  const api = useMemo<ToastApi>(() => {
    const of = (type: ToastType) => (title: string, message?: string) => showToast({ type, title, message });
    return {
      showToast,
      showSuccess: of("success"),
      showError: of("error"),
      showWarning: of("warning"),
      showInfo: of("info"),
      removeToast,
    };
  }, [showToast, removeToast]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      {toasts.length > 0 && (
        <div
          ref={column}
          data-toasts-see-through={seeThrough || undefined}
          className={`pointer-events-none fixed top-4 left-1/2 z-[200] flex w-full max-w-sm -translate-x-1/2 flex-col gap-3 transition-opacity duration-300 ${seeThrough ? "opacity-25" : ""}`}
        >
          {toasts.map((toast) => (
            <ToastNotice key={toast.id} toast={toast} onRemove={removeToast} />
          ))}
        </div>
      )}
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast must be used within a ToastProvider");
  return api;
}

const LOOK: Record<ToastType, { box: string; icon: string; Icon: LucideIcon }> = {
  success: { box: "bg-green-50 border-green-200", icon: "text-green-500", Icon: CircleCheck },
  error: { box: "bg-red-50 border-red-200", icon: "text-red-500", Icon: CircleX },
  warning: { box: "bg-yellow-50 border-yellow-200", icon: "text-yellow-500", Icon: CircleExclamationPoint },
  info: { box: "bg-blue-50 border-blue-200", icon: "text-blue-500", Icon: CircleExclamationPoint },
};

type Phase = "entering" | "shown" | "leaving";

function ToastNotice({ toast, onRemove }: { toast: Toast; onRemove: (id: string) => void }) {
  const [phase, setPhase] = useState<Phase>("entering");
  const removal = useRef<ReturnType<typeof setTimeout> | null>(null);

  const leave = useCallback(() => {
    if (removal.current !== null) return;
    setPhase("leaving");
    removal.current = setTimeout(() => onRemove(toast.id), TOAST_LEAVE_MS);
  }, [onRemove, toast.id]);

  useEffect(() => {
    const enter = setTimeout(() => setPhase((now) => (now === "entering" ? "shown" : now)), TOAST_ENTER_DELAY_MS);
    const expire = setTimeout(leave, TOAST_DURATION_MS);
    return () => {
      clearTimeout(enter);
      clearTimeout(expire);
      if (removal.current !== null) clearTimeout(removal.current);
      removal.current = null;
    };
  }, [leave]);

  const { box, icon, Icon } = LOOK[toast.type];
  const placed = phase === "shown" ? "translate-y-0 opacity-100" : "-translate-y-full opacity-0";
  return (
    <div
      role={toast.type === "error" ? "alert" : "status"}
      data-toast-type={toast.type}
      className={`flex w-full items-start gap-3 rounded-lg border p-4 shadow-lg transition-all duration-300 ease-in-out ${box} ${placed}`}
    >
      <Icon aria-hidden className={`h-5 w-5 shrink-0 ${icon}`} />
      <div className="min-w-0 flex-1">
        <p className="text-sm font-medium text-gray-900">{toast.title}</p>
        {toast.message && <p className="mt-1 text-sm break-words text-gray-500">{toast.message}</p>}
      </div>
      <button type="button" aria-label="Dismiss" onClick={leave} className="pointer-events-auto shrink-0 rounded text-gray-400 hover:text-gray-600">
        <X aria-hidden className="h-4 w-4" />
      </button>
    </div>
  );
}
