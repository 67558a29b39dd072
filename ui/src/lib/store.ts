// A value that components follow with `useSyncExternalStore`: every change replaces the snapshot
// and tells each subscriber.
interface Store<T extends object> {
  subscribe(listener: () => void): () => void;
  getSnapshot(): T;
  // Lays the change over the snapshot.
  set(change: Partial<T>): void;
  // Replaces the whole snapshot.
  replace(state: T): void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let state = initial;
  const listeners = new Set<() => void>();
  const replace = (next: T) => {
    state = next;
    for (const listener of listeners) listener();
  };
  return {
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => state,
    set: (change) => replace({ ...state, ...change }),
    replace,
  };
}
