// The dialogs, question boxes and open lists on screen, topmost last. Escape closes the topmost
// only, so that a question asked over a dialog is answered before the dialog can go.
type Dismiss = () => void;

export class DialogStack {
  private readonly entries: { dismiss: Dismiss }[] = [];

  // Puts a dialog on top; the answer takes it off again (wherever it lies by then).
  push(dismiss: Dismiss): () => void {
    const entry = { dismiss };
    this.entries.push(entry);
    return () => {
      const at = this.entries.indexOf(entry);
      if (at >= 0) this.entries.splice(at, 1);
    };
  }

  isEmpty(): boolean {
    return this.entries.length === 0;
  }

  // Dismisses the topmost; false when nothing is open.
  dismissTopmost(): boolean {
    const top = this.entries.at(-1);
    top?.dismiss();
    return top !== undefined;
  }
}
