// The page's one way to start the image worker's script and to ask one thing of a worker. The
// editor keeps one worker for many requests (workerBridge.ts); a print and the data URL
// composition each start one of their own for one request, which ends with it.
import type { WorkerReply } from "./workerProtocol";

// The part of a Worker the page uses.
export interface WorkerPort<Message = unknown> {
  postMessage(message: Message): void;
  terminate(): void;
  onmessage: ((event: { data: WorkerReply }) => void) | null;
  onerror: ((event: { message?: string }) => void) | null;
}

// A classic worker on the image worker's script, named for what it serves.
export function startImageWorker<Message>(name: string): WorkerPort<Message> {
  return new Worker(new URL("../../worker/imageWorker.ts", import.meta.url), { name }) as unknown as WorkerPort<Message>;
}

// What a caller makes of its reply: the answer, or why there is none.
interface CallOptions<T> {
  // The answer of a success reply; throws when the reply's data is not what the request answers.
  answer: (data: unknown) => T;
  // The error for a worker that stopped, from the reason the web view gives (or none).
  stopped: (reason: string) => Error;
}

// Posts one message and waits for the reply with its id; an error reply fails with its text.
// Replies to other ids are not this call's.
export function callWorker<Message extends { id: string }, T>(worker: WorkerPort<Message>, message: Message, { answer, stopped }: CallOptions<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    worker.onmessage = ({ data: reply }) => {
      if (reply?.id !== message.id) return;
      if (reply.type !== "success") {
        reject(new Error(reply.error));
        return;
      }
      try {
        resolve(answer(reply.data));
      } catch (error) {
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    };
    worker.onerror = (event) => reject(stopped(event.message || "no reason given"));
    worker.postMessage(message);
  });
}
