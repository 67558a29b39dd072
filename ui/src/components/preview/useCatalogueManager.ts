// What the two catalogue managers share: the list of the operator's own entries, the busy flag,
// the error box, which entry is edited, and the delete question that waits for its answer.
import { useCallback, useEffect, useRef, useState } from "react";

import { errorText } from "../../lib/native";

interface CatalogueWords {
  loadFailure: string;
  saveFailure: string;
  deleteFailure: string;
}

export interface PendingQuestion {
  message: string;
  answer: (confirmed: boolean) => void;
}

// How a manager's form starts, takes a record, becomes a request, and is sent.
export interface CatalogueForms<R, F, Q> {
  empty: () => F;
  of: (record: R) => F;
  request: (form: F) => Q | { error: string };
  create: (request: Q) => Promise<unknown>;
  update: (id: string, request: Q) => Promise<unknown>;
}

export function useCatalogueManager<R extends { id: string; is_custom: boolean }, F, Q extends object>(
  isOpen: boolean,
  loadAll: () => Promise<R[]>,
  words: CatalogueWords,
  forms: CatalogueForms<R, F, Q>,
) {
  const [records, setRecords] = useState<R[]>([]);
  const [form, setForm] = useState<F>(forms.empty);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [question, setQuestion] = useState<PendingQuestion | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    setBusy(true);
    setError(null);
    try {
      const all = await loadAll();
      if (live.current) setRecords((Array.isArray(all) ? all : []).filter((record) => record.is_custom));
    } catch (failure) {
      console.error(words.loadFailure, failure);
      if (live.current) setError(errorText(failure));
    } finally {
      if (live.current) setBusy(false);
    }
  }, [loadAll, words.loadFailure]);

  // Loaded with the panel, and again each time the dialog opens or closes.
  useEffect(() => {
    void reload();
  }, [isOpen, reload]);

  // Runs a save; answers true when it went through (the list is then loaded again).
  const save = useCallback(
    async (send: () => Promise<unknown>) => {
      setBusy(true);
      setError(null);
      try {
        await send();
        await reload();
        if (live.current) {
          setAdding(false);
          setEditingId(null);
        }
        return true;
      } catch (failure) {
        console.error(words.saveFailure, failure);
        if (live.current) setError(errorText(failure));
        return false;
      } finally {
        if (live.current) setBusy(false);
      }
    },
    [reload, words.saveFailure],
  );

  const ask = (message: string) => new Promise<boolean>((answer) => setQuestion({ message, answer }));

  const remove = useCallback(
    async (message: string, send: () => Promise<unknown>) => {
      if (!(await ask(message))) return;
      setBusy(true);
      setError(null);
      try {
        await send();
        await reload();
      } catch (failure) {
        console.error(words.deleteFailure, failure);
        if (live.current) setError(errorText(failure));
      } finally {
        if (live.current) setBusy(false);
      }
    },
    [reload, words.deleteFailure],
  );

  const answerQuestion = (confirmed: boolean) => {
    question?.answer(confirmed);
    setQuestion(null);
  };

  const startAdding = () => {
    setForm(forms.empty());
    setEditingId(null);
    setAdding(true);
  };

  const startEditing = (record: R) => {
    setForm(forms.of(record));
    setEditingId(record.id);
    setAdding(false);
  };

  const cancel = () => {
    setForm(forms.empty());
    setAdding(false);
    setEditingId(null);
    setError(null);
  };

  // A form that is not complete is refused here and nothing is sent.
  const submit = async () => {
    const request = forms.request(form);
    if ("error" in request) {
      setError(request.error);
      return;
    }
    const id = editingId;
    if (await save(() => (id ? forms.update(id, request) : forms.create(request)))) setForm(forms.empty());
  };

  return {
    records,
    busy,
    error,
    showError: setError,
    editingId,
    adding,
    form,
    setForm,
    startAdding,
    startEditing,
    cancel,
    submit,
    remove,
    question,
    answerQuestion,
  };
}
